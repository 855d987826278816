// Reading in text mode through fopencookie.

#include "platform/text_file.h"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace platform {
namespace {

// Turns CR LF into LF while stdio pulls bytes from a descriptor. OpenTextReader ties a TextReader
// to a stream, ReadText refills and drains its buffer, and CloseText closes the descriptor and
// frees the reader. pendingCR carries a CR across refills and calls, because the byte that decides
// its fate may not be read yet.
struct TextReader {
  int fd;
  bool pendingCR = false;
  size_t position = 0;
  size_t length = 0;
  char buffer[16384];
};

ssize_t ReadText(void* cookie, char* out, size_t size) {
  TextReader* reader = static_cast<TextReader*>(cookie);
  size_t produced = 0;
  while (produced < size) {
    if (reader->position == reader->length) {
      // Hands over what it has rather than risk blocking in another read.
      if (produced > 0) break;
      ssize_t n = read(reader->fd, reader->buffer, sizeof reader->buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (n == 0) {
        // A CR as the last byte of input has no LF to join, so it is delivered itself.
        if (reader->pendingCR) {
          reader->pendingCR = false;
          out[produced++] = '\r';
        }
        break;
      }
      reader->position = 0;
      reader->length = static_cast<size_t>(n);
    }
    char c = reader->buffer[reader->position];
    if (reader->pendingCR) {
      reader->pendingCR = false;
      // Any other byte stays in the buffer for the next round, so CR CR LF yields CR LF.
      if (c == '\n') ++reader->position;
      out[produced++] = c == '\n' ? '\n' : '\r';
      continue;
    }
    ++reader->position;
    if (c == '\r') {
      reader->pendingCR = true;
      continue;
    }
    out[produced++] = c;
  }
  return static_cast<ssize_t>(produced);
}

int CloseText(void* cookie) {
  TextReader* reader = static_cast<TextReader*>(cookie);
  int result = close(reader->fd);
  delete reader;
  return result;
}

}  // namespace

FILE* OpenTextReader(int fd) {
  TextReader* reader = new (std::nothrow) TextReader;
  if (reader == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  reader->fd = fd;
  cookie_io_functions_t functions = {ReadText, nullptr, nullptr, CloseText};
  FILE* file = fopencookie(reader, "r", functions);
  // The descriptor stays open on failure and remains the caller's to close.
  if (file == nullptr) delete reader;
  return file;
}

}  // namespace platform
