// The commands on files and directories that need no data connection: CWD, CDUP, PWD, MKD, RMD,
// DELE, RNFR, RNTO, SIZE, MDTM, ALLO and SITE EXEC.
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/text_helpers.h"
#include "platform/drives.h"
#include "platform/process.h"
#include "session/ftp_session.h"
#include "session/local_files.h"
#include "session/number_text.h"

// The replies print 64-bit sizes and free space with the string table's "%ld".
static_assert(sizeof(long) == 8, "sizes are printed as long");

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The argument from `offset` on, trimmed; never read past the line. It always fits whole, as the
// dispatcher refuses longer lines: the bound is never reached.
void CopyPath(char* destination, const char* source) {
  size_t length = strnlen(source, SESSION_PATH_SIZE - 1);
  memmove(destination, source, length);
  destination[length] = '\0';
}

void TakeArgument(char* line, size_t offset, char* argument) {
  CopyPath(argument, RFTPSComInterp::Argument(line, offset));
  TrimLine(argument);
}

// 1 when the file opens for reading (a missing file, a directory, a FIFO or a device does not).
int FileReadable(RFTPSComInterp& session, const char* path) {
  FILE* file = session.OpenLocalFile(path, "rb");
  if (file == nullptr) return 0;
  fclose(file);
  return 1;
}

}  // namespace

bool RFTPSComInterp::TakeFilePath(char* line, size_t offset, char* path, StringEntry<> noName,
                                  StringEntry<const char*> unusable) {
  TakeArgument(line, offset, path);
  if (path[0] == '\0') {
    ReplyId(noName);
    return false;
  }
  char asTyped[SESSION_PATH_SIZE];
  strcpy(asTyped, path);
  if (!ResolvePath(path, CurDir, Devices::Refused, Confinement::Applied)) {
    ReplyId(unusable, asTyped);
    return false;
  }
  return true;
}

bool RFTPSComInterp::OpenFileCommand(char* line, size_t offset, char* path, int question,
                                     StringEntry<> noName, StringEntry<const char*> unusable,
                                     StringEntry<> denied) {
  if (!TakeFilePath(line, offset, path, noName, unusable)) return false;
  if (Ask(question, path)) return true;
  ReplyId(denied);
  return false;
}

bool RFTPSComInterp::OpenFileCommand(char* line, size_t offset, char* path, int question,
                                     StringEntry<> noName, StringEntry<const char*> unusable,
                                     StringEntry<const char*> denied) {
  if (!TakeFilePath(line, offset, path, noName, unusable)) return false;
  if (Ask(question, path)) return true;
  ReplyId(denied, ClientPath(path));
  return false;
}

void RFTPSComInterp::CmdCwd(char* line) {
  char path[SESSION_PATH_SIZE];
  TakeArgument(line, 3, path);
  if (path[0] == '\0') strcpy(path, "~");
  char asTyped[SESSION_PATH_SIZE];
  strcpy(asTyped, path);
  if (!ResolvePath(path, CurDir, Devices::Refused, Confinement::Applied)) {
    ReplyId(IDS_CWD_DIRECTORY_NOT_FOUND, asTyped);
    return;
  }
  if (!Ask(SQ_CHANGE_DIR, path)) {
    ReplyId(IDS_CWD_ACCESS_DENIED, ClientPath(path));
    return;
  }
  if (!platform::DriveIsDirectory(path, ConfinedHome())) {
    ReplyId(IDS_CWD_DIRECTORY_NOT_FOUND, ClientPath(path));
    return;
  }
  CopyPath(CurDir, path);
  if (ShowMessages) {
    if (!SendMesFile(DirChangeMesFile, "250")) SendMesFile(DirChangeMesFile2, "250");
  }
  ReplyId(IDS_DIRECTORY_CHANGED, ClientPath(CurDir));
}

void RFTPSComInterp::CmdCdup(char* line) {
  char up[] = "CWD ..";
  CmdCwd(up);
}

void RFTPSComInterp::CmdPwd(char* line) { ReplyId(IDS_WORKING_DIRECTORY, ClientPath(CurDir)); }

void RFTPSComInterp::CmdMkd(char* line) {
  char path[SESSION_PATH_SIZE];
  if (!OpenFileCommand(line, 3, path, SQ_MAKE_DIR, IDS_MKD_NO_DIRECTORY, IDS_MKD_CANNOT_CREATE,
                       IDS_MKD_ACCESS_DENIED))
    return;
  if (platform::DriveMakeDir(path, ConfinedHome()) != 0) {
    ReplyId(IDS_MKD_CANNOT_CREATE, ClientPath(path));
    return;
  }
  ReplyId(IDS_DIRECTORY_CREATED, ClientPath(path));
}

void RFTPSComInterp::CmdRmd(char* line) {
  char path[SESSION_PATH_SIZE];
  if (!OpenFileCommand(line, 3, path, SQ_REMOVE_DIR, IDS_RMD_NO_DIRECTORY,
                       IDS_RMD_DIRECTORY_NOT_FOUND, IDS_RMD_ACCESS_DENIED))
    return;
  if (!platform::DriveIsDirectory(path, ConfinedHome())) {
    ReplyId(IDS_RMD_DIRECTORY_NOT_FOUND, ClientPath(path));
    return;
  }
  if (platform::DriveRemoveDir(path, ConfinedHome()) != 0) {
    ReplyId(IDS_RMD_CANNOT_REMOVE, ClientPath(path));
    return;
  }
  ReplyId(IDS_DIRECTORY_REMOVED, ClientPath(path));
}

void RFTPSComInterp::CmdDele(char* line) {
  if (!OpenFileCommand(line, 4, RenameFrom, SQ_DELETE_FILE, IDS_DELE_NO_FILENAME,
                       IDS_DELE_FILE_NOT_FOUND, IDS_DELE_ACCESS_DENIED))
    return;
  if (!FileReadable(*this, RenameFrom)) {
    ReplyId(IDS_DELE_FILE_NOT_FOUND, ClientPath(RenameFrom));
    return;
  }
  const char* confineHome = ConfinedHome();
  // Named users may delete read-only files, anonymous users may not.
  bool clearedReadOnly = false;
  if (!Anonymous) {
    DWORD attributes = platform::DriveGetAttributes(RenameFrom, confineHome);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      clearedReadOnly = platform::DriveSetReadOnly(RenameFrom, false, confineHome) == 0;
    }
  }
  Quota->AdjustByFile(RenameFrom);
  if (!DeleteDriveFile(RenameFrom, confineHome)) {
    Quota->UndoAdjust();
    // The file stays as it was, read-only included.
    if (clearedReadOnly) platform::DriveSetReadOnly(RenameFrom, true, confineHome);
    ReplyId(IDS_DELE_CANNOT_DELETE, ClientPath(RenameFrom));
    return;
  }
  ReplyId(IDS_FILE_DELETED, ClientPath(RenameFrom));
}

void RFTPSComInterp::CmdRnfr(char* line) {
  // Renaming needs the same right as deleting.
  if (!OpenFileCommand(line, 4, RenameFrom, SQ_DELETE_FILE, IDS_RNFR_NO_FILENAME,
                       IDS_RNFR_FILE_NOT_FOUND, IDS_RNFR_ACCESS_DENIED))
    return;
  if (!FileReadable(*this, RenameFrom)) {
    ReplyId(IDS_RNFR_FILE_NOT_FOUND, ClientPath(RenameFrom));
    return;
  }
  ReplyId(IDS_RNFR_WAITING_FOR_NAME);
  LoginState = SS_RENAMING;
}

void RFTPSComInterp::CmdRnto(char* line) {
  if (LoginState != SS_RENAMING) {
    ReplyId(IDS_NEED_RNFR_FIRST);
    LoginState = SS_LOGGED_IN;
    return;
  }
  // Whatever follows, a new RNFR is needed for the next rename.
  LoginState = SS_LOGGED_IN;
  char path[SESSION_PATH_SIZE];
  if (!OpenFileCommand(line, 4, path, SQ_DELETE_FILE, IDS_RNTO_NO_FILENAME, IDS_RNTO_CANNOT_RENAME,
                       IDS_RNTO_ACCESS_DENIED))
    return;
  // Never replaces an existing file.
  if (platform::DriveRename(RenameFrom, path, ConfinedHome()) != 0) {
    ReplyId(IDS_RNTO_CANNOT_RENAME, ClientPath(path));
    return;
  }
  ReplyId(IDS_FILE_RENAMED, ClientPath(path));
}

void RFTPSComInterp::CmdSize(char* line) {
  if (!OpenFileCommand(line, 4, RenameFrom, SQ_LIST, IDS_SIZE_NO_FILENAME, IDS_SIZE_NO_SUCH_FILE,
                       IDS_SIZE_ACCESS_DENIED))
    return;
  if (!FileReadable(*this, RenameFrom)) {
    ReplyId(IDS_SIZE_NO_SUCH_FILE, ClientPath(RenameFrom));
    return;
  }
  ReplyId(IDS_SIZE_REPLY, static_cast<long>(DriveFileSize(RenameFrom, ConfinedHome())));
}

void RFTPSComInterp::CmdMdtm(char* line) {
  if (!OpenFileCommand(line, 4, RenameFrom, SQ_LIST, IDS_MDTM_NO_FILENAME, IDS_MDTM_NO_SUCH_FILE,
                       IDS_MDTM_ACCESS_DENIED))
    return;
  platform::DriveFileInfo info;
  if (platform::DriveIsDeviceName(RenameFrom) ||
      platform::DriveFileStatus(RenameFrom, &info, ConfinedHome()) != 0 ||
      !(info.isRegular || info.isDirectory)) {
    ReplyId(IDS_MDTM_NO_SUCH_FILE, ClientPath(RenameFrom));
    return;
  }
  struct tm local;
  time_t written = info.writeTime;
  if (localtime_r(&written, &local) == nullptr) {
    ReplyId(IDS_MDTM_CANNOT_DETERMINE, ClientPath(RenameFrom));
    return;
  }
  char digits[32];
  snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
           local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  ReplyId(IDS_MDTM_REPLY, digits);
}

void RFTPSComInterp::CmdAllo(char* line) {
  // The first word (up to five characters) is skipped, then a number is read.
  const char* text = line;
  while (IsBlank(*text)) ++text;
  for (int skipped = 0; skipped < 5 && *text && !IsBlank(*text); ++skipped) ++text;
  int64_t wanted = 0;
  if (!ParseSigned(text, wanted)) {
    ReplyId(IDS_ALLO_NO_SIZE);
    return;
  }
  // The drive of the current directory, whatever the argument names.
  int64_t available = platform::DriveFreeBytes(CurDir);
  if (available < 0) available = 0;
  char drive = UpperAscii(CurDir[0]);
  ReplyId(available < wanted ? IDS_ALLO_NOT_ENOUGH_SPACE : IDS_ALLO_OK,
          static_cast<long>(available), drive);
}

void RFTPSComInterp::CmdSite(char* line) {
  char argument[SESSION_PATH_SIZE];
  TakeArgument(line, 4, argument);
  // EXEC as a whole word: "SITE EXECUTE x" is no EXEC of "ute".
  bool exec = UpperAscii(argument[0]) == 'E' && UpperAscii(argument[1]) == 'X' &&
              UpperAscii(argument[2]) == 'E' && UpperAscii(argument[3]) == 'C' &&
              (argument[4] == '\0' || IsBlank(argument[4]));
  if (!exec) {
    ReplyId(IDS_SITE_OPTION_NOT_SUPPORTED);
    return;
  }
  memmove(argument, argument + 4, strlen(argument + 4) + 1);
  TrimLine(argument);
  size_t wordEnd = 0;
  while (argument[wordEnd] && !IsBlank(argument[wordEnd])) ++wordEnd;
  if (wordEnd == 0) {
    ReplyId(IDS_EXEC_NO_EXECUTABLE);
    return;
  }
  std::string parameters = argument + wordEnd;  // with its leading blank, in its own case
  char program[SESSION_PATH_SIZE];
  memcpy(program, argument, wordEnd);
  program[wordEnd] = '\0';
  // A program whose path does not fit names no file.
  if (!ResolvePath(program, CurDir, Devices::Refused, Confinement::Applied)) {
    ReplyId(IDS_EXEC_FAILED, static_cast<unsigned>(WINEXEC_FILE_NOT_FOUND));
    return;
  }
  if (!Ask(SQ_EXECUTE, program)) {
    ReplyId(IDS_EXEC_ACCESS_DENIED);
    return;
  }
  // The program's path goes quoted, so that a blank in it (from a link's target) cannot split
  // it into another program; a name holding a quote names no file.
  if (strchr(program, '"') != nullptr) {
    ReplyId(IDS_EXEC_FAILED, static_cast<unsigned>(WINEXEC_FILE_NOT_FOUND));
    return;
  }
  std::string commandLine = std::string("\"") + program + "\"" + parameters;
  UINT result = platform::WinExecIn(commandLine.c_str(), SW_SHOWMINIMIZED, CurDir, ConfinedHome());
  if (result < 32) {
    ReplyId(IDS_EXEC_FAILED, static_cast<unsigned>(result));
    return;
  }
  ReplyId(IDS_EXEC_OK, static_cast<unsigned>(result));
}
