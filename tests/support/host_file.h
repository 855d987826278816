// Host files for tests: one to hand to the layer as a descriptor (a file chunk sent from the
// file), and the bytes of one the program wrote.
#pragma once

#include <string>

namespace test_support {

// A host file holding `contents`, open for reading and writing and already unlinked from its
// temporary folder, so it goes with its descriptor; -1 on failure. The caller closes it.
int UnnamedHostFile(const std::string& contents);

// The whole file as bytes; empty when it cannot be read.
std::string ReadHostFile(const std::string& path);

}  // namespace test_support
