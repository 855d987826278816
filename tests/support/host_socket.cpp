#include "support/host_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace test_support {

int HostNoDelay(int descriptor) {
  int value = 0;
  socklen_t length = sizeof value;
  if (::getsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0) return -1;
  return value ? 1 : 0;
}

}  // namespace test_support
