#include "support/host_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace test_support {

int UnnamedHostFile(const std::string& contents) {
  std::string name = (std::filesystem::temp_directory_path() / "tarvix-file-XXXXXX").string();
  int file = ::mkstemp(name.data());
  if (file < 0) return -1;
  ::unlink(name.c_str());
  if (::pwrite(file, contents.data(), contents.size(), 0) !=
      static_cast<ssize_t>(contents.size())) {
    ::close(file);
    return -1;
  }
  return file;
}

}  // namespace test_support
