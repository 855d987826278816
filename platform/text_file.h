// A stdio stream that reads a descriptor as the C runtime's text mode does: the CR before an LF
// is dropped. Owns the descriptor.
#pragma once

#include <cstdio>

namespace platform {
FILE* OpenTextReader(int fd);
}  // namespace platform
