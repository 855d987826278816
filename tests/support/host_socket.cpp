/*
 * Reads TCP socket options and a proc entry straight from Linux, reporting failure as -1.
 */
#include "support/host_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <fstream>

namespace test_support {

int HostNoDelay(int descriptor) {
  int value = 0;
  socklen_t length = sizeof value;
  if (::getsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0) return -1;
  return value ? 1 : 0;
}

int HostListenQueue(int descriptor) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
  // On a connected socket the same field counts selectively acknowledged segments, so pass a
  // listener.
  return static_cast<int>(info.tcpi_sacked);  // a listener's queue limit, as the host reports it
}

int HostDeepestListenQueue() {
  std::ifstream limit("/proc/sys/net/core/somaxconn");
  int deepest = -1;
  limit >> deepest;
  // A failed parse stores 0 in deepest, so the stream's state decides.
  return limit ? deepest : -1;
}

}  // namespace test_support
