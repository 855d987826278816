/*
 * Keeps /dev/null open for the object's lifetime and lends its slot to one accept. Take and Give
 * may be repeated, since Descriptor is -1 while nothing is held.
 */
#include "server/spare_descriptor.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

RSpareDescriptor::RSpareDescriptor() { Take(); }

RSpareDescriptor::~RSpareDescriptor() { Give(); }

void RSpareDescriptor::Take() {
  if (Descriptor < 0) Descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void RSpareDescriptor::Give() {
  if (Descriptor >= 0) ::close(Descriptor);
  Descriptor = -1;
}

int RSpareDescriptor::DropQueuedConnection(winsock::SOCKET listener) {
  Give();
  int dropped = 0;
  winsock::SOCKET connection = winsock::accept(listener, nullptr, nullptr);
  if (connection != winsock::INVALID_SOCKET) {
    winsock::closesocket(connection);
    dropped = 1;
  }
  // Comes after closesocket, whose freed slot it needs at the limit. If open fails, Descriptor
  // stays -1 and the next call tries again.
  Take();
  return dropped;
}

void RSpareDescriptor::RaiseLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}
