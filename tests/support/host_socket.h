// What the host itself says of a socket's descriptor, for tests that must look beneath the
// Winsock layer (which keeps the host's headers out of the tests).
#pragma once

namespace test_support {

// The host's TCP_NODELAY of a descriptor: 1 or 0, -1 when it cannot be read.
int HostNoDelay(int descriptor);

// How many connections the host queues for a listening descriptor before it drops requests;
// -1 when it cannot be read.
int HostListenQueue(int descriptor);
// The deepest listen queue the host allows (net.core.somaxconn); -1 when unknown.
int HostDeepestListenQueue();

}  // namespace test_support
