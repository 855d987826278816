// Inside the drives-and-files layer: a local path mapped to the host and the checks on where a
// host path really leads. Used by drives.cpp, find_file.cpp, process.cpp and library.cpp.
#pragma once

#include <string>

namespace platform::drive_mapping {

struct MappedPath {
  std::string host;       // host path
  std::string driveRoot;  // host path of the drive's root: its dosdevices/ link, or "/"
  std::string name;       // last component as found on the host (empty at the root)
  bool exists = false;    // every component was found
  bool isRoot = false;    // the path is the drive's root itself
  bool device = false;    // a device name reached through its link
  bool lastIsLink = false; // the last component is a symbolic link
  bool asWritten = false;  // every component was found exactly as written (no case-blind match)
  char drive = 0;         // lower-case letter; 0 for a device
};

// Maps a local path (absolute, or relative to the layer's current directory). False with errno
// set when the drive or device does not exist.
bool Map(const char* localPath, MappedPath* mapped);

// True when the host path, followed to what it really is (followLast false: only its folder
// followed, the last component taken as it stands), lies inside the drive's directory and,
// when confineHome is given, inside that home's real directory. A path whose tail does not
// exist is judged by its deepest existing folder. Sets errno (EACCES) when false.
bool LeadsInside(const std::string& hostPath, bool followLast, const MappedPath& mapped,
                 const char* confineHome);

// Same check for what a descriptor has actually opened (through openedPath).
bool DescriptorInside(int fd, const std::string& openedPath, const MappedPath& mapped,
                      const char* confineHome);

// The folder part and last component of a host path.
std::string HostParent(const std::string& hostPath);

}  // namespace platform::drive_mapping

namespace platform::drive_mapping {
// The layer's current directory as text (DriveSetCurrentDirectory checks before it sets).
const std::string& CurrentDirectory();
void SetCurrentDirectoryText(const std::string& localPath);
}  // namespace platform::drive_mapping
