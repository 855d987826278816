// A base for classes that own something which must not be duplicated (a descriptor, a handle,
// a list of nodes): deleting copying here spares each of them the same two lines. Declaring the
// copy also suppresses the implicit move, so such classes are neither copied nor moved.
#pragma once

class NonCopyable {
 public:
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;

 protected:
  NonCopyable() = default;
  ~NonCopyable() = default;
};
