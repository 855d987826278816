/*
 * Sizes, deletes and cuts local files through the platform's drive layer, turning device names
 * away first and handing the confining home to the calls that touch the file.
 */
#include "session/local_files.h"

#include "platform/drives.h"

int IsDevicePath(const char* path) { return platform::DriveIsDeviceName(path) ? 1 : 0; }

int64_t DriveFileSize(const char* path, const char* confineHome) {
  if (IsDevicePath(path)) return 0;
  platform::DriveFileInfo info;
  if (platform::DriveFileStatus(path, &info, confineHome) != 0 || !info.isRegular) return 0;
  return static_cast<int64_t>(info.size);
}

int DeleteDriveFile(const char* path, const char* confineHome) {
  if (IsDevicePath(path)) return 0;
  return platform::DriveRemoveFile(path, confineHome) == 0 ? 1 : 0;
}

int TruncateDriveFile(const char* path, int64_t length, const char* confineHome) {
  if (IsDevicePath(path) || length < 0) return 0;
  platform::DriveFileInfo info;
  if (platform::DriveFileStatus(path, &info, confineHome) != 0 || !info.isRegular) return 0;
  // The cast is sound only because a negative length was refused above. A file of 80 bytes at
  // length 100 reports success without being written.
  if (info.size <= static_cast<uint64_t>(length)) return 1;
  return platform::DriveTruncate(path, static_cast<uint64_t>(length), confineHome) == 0 ? 1 : 0;
}
