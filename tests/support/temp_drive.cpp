// The temporary TARVIX folder and drive of the tests.

#include "support/temp_drive.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/drives.h"
#include "platform/library.h"
#include "platform/profile.h"
#include "support/host_file.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

void WriteBytes(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // A failed open shows in the stream's state as well, so one test covers both the open and the
  // write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

TempDrive::TempDrive(const std::string& iniText) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/tarvix-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  char real[PATH_MAX];
  // Links in the temporary path are resolved here because the check below compares driveRoot_ with
  // another realpath result; an unresolved /tmp link would make them differ.
  base_ = realpath(pattern.c_str(), real) != nullptr ? real : pattern;
  folder_ = base_ + "/tarvix";
  driveRoot_ = base_ + "/drive_c";
  iniPath_ = folder_ + "/TARVIX.INI";
  fs::create_directories(folder_ + "/dosdevices");
  fs::create_directories(driveRoot_);
  fs::create_symlink(driveRoot_, folder_ + "/dosdevices/c:");
  WriteBytes(iniPath_, iniText);

  // Has to be read before the next line replaces it; the destructor puts it back.
  previousDosDevices_ = platform::DosDevicesFolder();
  platform::SetDosDevicesFolder(folder_);
  platform::DriveSetCurrentDirectory("c:\\");
  platform::SetLibraryFolders("", folder_);
  // A call with all null arguments flushes the profile cache, so no values of an earlier INI file
  // are served.
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);

  std::string host;
  // Tests write through C:, so it must resolve to exactly the folder made above; an unmapped
  // drive, an unresolvable path or the host's root all stop the test here.
  bool mapped = platform::DriveHostPath("c:\\", &host);
  if (!mapped || realpath(host.c_str(), real) == nullptr || std::string(real) == "/" ||
      std::string(real) != driveRoot_) {
    ADD_FAILURE() << "C: would be the host's root; refusing to run";
    // The destructor does not run when a constructor throws, so the drive mapping and the folder
    // are undone by hand.
    platform::SetDosDevicesFolder(previousDosDevices_);
    std::error_code ignored;
    fs::remove_all(base_, ignored);
    throw std::runtime_error("C: is not the temporary drive");
  }
}

TempDrive::~TempDrive() {
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  platform::SetDosDevicesFolder(previousDosDevices_);
  platform::SetLibraryFolders("", "");
  platform::DriveSetCurrentDirectory("c:\\");
  // Read-only files and folders are made removable first.
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(base_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // chmod follows links, so links are skipped to leave their targets' modes unchanged. A folder
    // gets its mode before the iterator steps into it, which makes a locked one enterable.
    if (!it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(base_, ignored);
}

std::string TempDrive::HostPath(const std::string& relative) const {
  return relative.empty() ? driveRoot_ : driveRoot_ + "/" + relative;
}

void TempDrive::WriteIni(const std::string& text) const {
  // The file is written before the flush, so the next profile read meets the new text.
  WriteBytes(iniPath_, text);
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
}

std::string TempDrive::ReadIni() const { return test_support::ReadHostFile(iniPath_); }

void TempDrive::MakeDir(const std::string& relative) const {
  fs::create_directories(HostPath(relative));
}

void TempDrive::WriteFile(const std::string& relative, const std::string& contents) const {
  fs::path path = HostPath(relative);
  fs::create_directories(path.parent_path());
  WriteBytes(path.string(), contents);
}

std::string TempDrive::ReadFile(const std::string& relative) const {
  return test_support::ReadHostFile(HostPath(relative));
}

std::string TempDrive::AddDrive(char letter) {
  std::string root = base_ + "/drive_" + std::string(1, letter);
  fs::create_directories(root);
  // Creating a link that exists throws, so each letter works once, and 'c' is already taken by the
  // constructor.
  fs::create_symlink(root, folder_ + "/dosdevices/" + std::string(1, letter) + ":");
  return root;
}

void TempDrive::LinkDevice(const std::string& name, const std::string& hostTarget) const {
  // The name is used as it stands, so a drive needs its colon ("d:"). The target is not checked
  // and may be absent.
  fs::create_symlink(hostTarget, folder_ + "/dosdevices/" + name);
}

}  // namespace testsupport
