/*
 * Brings an older configuration file up to date in two stages. The text is first copied line by
 * line into a temporary file beside it, with old access rules extended on the way, and two renames
 * put the copy in the original's place. The profile functions then edit single keys of the new
 * file and stamp it with the current version. The old stamp, read first, decides whether any of
 * this happens.
 */
#include "ui/ini_conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "messages/messages.h"
#include "platform/profile.h"
#include "resources/string_table.h"
#include "server/ini_keys.h"

// "2.0.4" gives 2000400, the limit ConvertIniFile tests, and "1.5" gives 1050000. sscanf stops at
// the first part it cannot read, which leaves that part and the later ones 0.
long IniVersionValue(const char* stamp) {
  int part[4] = {0, 0, 0, 0};
  std::sscanf(stamp, "%d.%d.%d.%d", &part[0], &part[1], &part[2], &part[3]);
  return part[0] * 1000000L + part[1] * 10000L + part[2] * 100L + part[3];
}

std::string ConvertIniLine(const std::string& line, int majorVersion) {
  const size_t access = std::strlen(ini::Access);
  if (majorVersion < 2 && line.size() >= access &&
      !strncasecmp(line.c_str(), ini::Access, access) && line.back() != ',')
    return line + "LP";
  return line;
}

namespace {

// One line of the file and the line end it had ("\r\n", "\n" or none at the end of the file).
bool ReadLine(FILE* file, std::string& line, std::string& ending) {
  line.clear();
  ending.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(file)) != EOF) {
    any = true;
    if (c == '\n') {
      ending = "\n";
      break;
    }
    line.push_back(static_cast<char>(c));
  }
  // The "\r" has to leave the line here: ConvertIniLine looks at the last character and appends
  // after it, so a rule would otherwise get its rights behind the "\r". A "\r" without "\n" stays
  // part of the text.
  if (!ending.empty() && !line.empty() && line.back() == '\r') {
    line.pop_back();
    ending = "\r\n";
  }
  // An empty line still returns true, because its "\n" was read; false means nothing was left.
  return any;
}

bool WriteAll(FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// Copies the file line by line into the temporary file; false on any failed write.
bool CopyConverted(FILE* in, int outDescriptor, int majorVersion) {
  // From here the stream owns the descriptor and fclose closes it; only a failed fdopen leaves it
  // to be closed by hand.
  FILE* out = fdopen(outDescriptor, "wb");
  if (!out) {
    ::close(outDescriptor);
    return false;
  }
  std::string line, ending;
  bool ok = true;
  while (ok && ReadLine(in, line, ending))
    ok = WriteAll(out, ConvertIniLine(line, majorVersion)) && WriteAll(out, ending);
  // ReadLine ends the loop on a read error just as at the end of the file, so this test keeps a
  // shortened copy from passing as complete.
  if (ok && std::ferror(in)) ok = false;
  if (ok && std::fflush(out) != 0) ok = false;
  // fsync comes after fflush, since it only covers what has left the stream's buffer, and before
  // the caller's renames, so the copy is on disk when it takes over the name.
  if (ok && ::fsync(fileno(out)) != 0) ok = false;
  if (std::fclose(out) != 0) ok = false;
  return ok;
}

}  // namespace

bool ConvertIniFile(const char* iniPath, HINSTANCE instance, HWND logWindow) {
  if (!iniPath || !iniPath[0]) return false;
  char stamp[64];
  GetPrivateProfileString(ini::Global, ini::Version, ini::DefaultVersion, stamp, sizeof stamp,
                          iniPath);
  long value = IniVersionValue(stamp);
  if (value >= 2000400) {
    // A recent file is not rewritten; at most its stamp is renewed, when the first seven
    // characters differ.
    if (std::strncmp(stamp, ini::CurrentVersion, 7) != 0)
      WritePrivateProfileString(ini::Global, ini::Version, ini::CurrentVersion, iniPath);
    return false;
  }
  int majorVersion = static_cast<int>(value / 1000000L);

  // With three nulls the profile call flushes its cache, needed because the file is now read
  // directly.
  WritePrivateProfileString(nullptr, nullptr, nullptr, iniPath);
  FILE* in = std::fopen(iniPath, "rbe");
  if (!in) return false;
  std::string path = iniPath;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    std::fclose(in);
    return false;
  }
  // Both names lie in the file's own folder, so the renames stay within one file system.
  std::string folder = path.substr(0, slash + 1);
  std::string temporary = folder + "tmpnew.ini";
  std::string backup = folder + "Tarvix.bak";

  struct stat original;
  if (::fstat(fileno(in), &original) != 0) {
    std::fclose(in);
    return false;
  }
  ::unlink(temporary.c_str());
  int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    std::fclose(in);
    return false;
  }
  // The new file keeps the old one's mode and owner.
  ::fchmod(out, original.st_mode & 07777);
  if (::geteuid() == 0) (void)!::fchown(out, original.st_uid, original.st_gid);

  char text[256];
  FormatString(text, sizeof text, IDS_LOG_CONVERTING_INI);
  if (logWindow) SendMessage(logWindow, WM_LogMessage, LK_SCREEN, reinterpret_cast<LPARAM>(text));

  bool copied = CopyConverted(in, out, majorVersion);
  std::fclose(in);
  if (!copied) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The old file becomes the backup (replacing an older one in one step); only then does the
  // new one take its name. At every moment the original or its backup is there.
  if (::rename(iniPath, backup.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), iniPath) != 0) {
    ::rename(backup.c_str(), iniPath);
    ::unlink(temporary.c_str());
    return false;
  }
  // Flushed again, so the reads below see the new file.
  WritePrivateProfileString(nullptr, nullptr, nullptr, iniPath);

  char setting[512];
  GetPrivateProfileString(ini::UserAnonymous, ini::HomeDir, "", setting, sizeof setting, iniPath);
  if (setting[0]) {
    // The global setting, true when absent, is carried over to the anonymous user before its key
    // is deleted below; a null value deletes a key.
    GetPrivateProfileString(ini::Global, ini::AnonRelPaths, ini::DefaultTrue, setting,
                            sizeof setting, iniPath);
    if (ini::IsTrue(setting))
      WritePrivateProfileString(ini::UserAnonymous, ini::RelPaths, ini::FlagYes, iniPath);
    WritePrivateProfileString(ini::UserAnonymous, ini::HideHidden, ini::FlagYes, iniPath);
  }
  WritePrivateProfileString(ini::Global, ini::AnonRelPaths, nullptr, iniPath);
  WritePrivateProfileString(ini::Global, ini::Authorization, nullptr, iniPath);
  WritePrivateProfileString(ini::Global, ini::Version, ini::CurrentVersion, iniPath);
  WritePrivateProfileString(nullptr, nullptr, nullptr, iniPath);
  return true;
}
