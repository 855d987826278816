// Shared by the parts of platform/winsock*.cpp; needs no host header.
#pragma once

namespace winsock::internal {

// The Winsock code for a host errno (0 for 0).
int ErrorFromErrno(int hostErrno);

// The Winsock code for a failed getaddrinfo/getnameinfo (WSAHOST_NOT_FOUND .. WSANO_DATA).
int ErrorFromLookup(int lookupError, int hostErrno);

// Sets the thread's error and returns SOCKET_ERROR.
int Fail(int error);

}  // namespace winsock::internal
