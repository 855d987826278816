// A temporary TARVIX folder for tests: the folder holds TARVIX.INI and dosdevices/c: linked to
// a temporary drive folder, and the drive layer, the library search's configuration folder and
// the profile cache are pointed at it while the object lives. Refuses to run (the test fails) where C: would still be
// the host's root. Everything is removed again at the end.
#pragma once

#include <string>

#include "platform/non_copyable.h"

namespace testsupport {

class TempDrive : private NonCopyable {
 public:
  static constexpr const char* kDefaultIni = "[GLOBAL]\r\nVersion=2.1.0.3\r\n";

  explicit TempDrive(const std::string& iniText = kDefaultIni);
  ~TempDrive();

  // Host folder holding TARVIX.INI and dosdevices/.
  const std::string& Folder() const { return folder_; }
  // Host path of TARVIX.INI.
  const std::string& IniPath() const { return iniPath_; }
  // Host folder that C: maps to.
  const std::string& DriveRoot() const { return driveRoot_; }
  // DriveRoot() followed by a relative host path ("pub/readme.txt").
  std::string HostPath(const std::string& relative) const;

  // Replaces TARVIX.INI (and flushes the profile cache).
  void WriteIni(const std::string& text) const;
  std::string ReadIni() const;

  // Files and folders below the drive root, parent folders created as needed.
  void MakeDir(const std::string& relative) const;
  void WriteFile(const std::string& relative, const std::string& contents) const;
  std::string ReadFile(const std::string& relative) const;

  // Another drive letter: a fresh folder (returned) or a given host folder; "lpt1" and the
  // other device names work too.
  std::string AddDrive(char letter);
  void LinkDevice(const std::string& name, const std::string& hostTarget) const;

 private:
  std::string base_;
  std::string folder_;
  std::string iniPath_;
  std::string driveRoot_;
  std::string previousDosDevices_;
};

}  // namespace testsupport
