// What the host itself says of a socket's descriptor, for tests that must look beneath the
// Winsock layer (which keeps the host's headers out of the tests).
#pragma once

namespace test_support {

// The host's TCP_NODELAY of a descriptor: 1 or 0, -1 when it cannot be read.
int HostNoDelay(int descriptor);

}  // namespace test_support
