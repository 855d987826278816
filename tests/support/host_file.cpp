/*
 * Gives tests a nameless host file to pass around as a descriptor, and reads files back as raw
 * bytes.
 */
#include "support/host_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace test_support {

int UnnamedHostFile(const std::string& contents) {
  std::string name = (std::filesystem::temp_directory_path() / "tarvix-file-XXXXXX").string();
  int file = ::mkstemp(name.data());
  if (file < 0) return -1;
  ::unlink(name.c_str());
  // Writing at offset 0 with pwrite leaves the file position at the start, so a reader needs no
  // seek.
  if (::pwrite(file, contents.data(), contents.size(), 0) !=
      static_cast<ssize_t>(contents.size())) {
    ::close(file);
    return -1;
  }
  return file;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace test_support
