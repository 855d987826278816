// A host file for tests that hand a descriptor to the layer (a file chunk sent from the file).
#pragma once

#include <string>

namespace test_support {

// A host file holding `contents`, open for reading and writing and already unlinked from its
// temporary folder, so it goes with its descriptor; -1 on failure. The caller closes it.
int UnnamedHostFile(const std::string& contents);

}  // namespace test_support
