// The data-connection commands: PORT, PASV, REST, RETR, STOR, APPE, STOU and ABOR. They check
// and prepare a transfer; data_transfer.cpp drives it from the socket notifications.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/text_helpers.h"
#include "session/ftp_session.h"
#include "session/local_files.h"

namespace {

// Up to `count` decimal numbers separated by commas (blanks allowed around them); the number
// read, or -1 when one of them is no number.
int ReadNumberList(const char* text, long* numbers, int count) {
  int found = 0;
  const char* cursor = text;
  while (found < count) {
    while (*cursor == ' ' || *cursor == '\t') ++cursor;
    if (*cursor < '0' || *cursor > '9') return found == 0 && !*cursor ? 0 : -1;
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(cursor, &end, 10);
    if (errno == ERANGE) return -1;
    numbers[found++] = value;
    cursor = end;
    while (*cursor == ' ' || *cursor == '\t') ++cursor;
    if (found < count) {
      if (*cursor != ',') return found;
      ++cursor;
    }
  }
  return found;
}

// The argument after the verb, trimmed, into path[SESSION_PATH_SIZE]; it always fits whole, as
// the dispatcher refuses longer lines.
void TakePathArgument(char* line, char* path) {
  std::snprintf(path, SESSION_PATH_SIZE, "%s", RFTPSComInterp::Argument(line, 4));
  TrimLine(path);
}

}  // namespace

void RFTPSComInterp::CmdPort(char* line) {
  long numbers[6];
  bool valid = ReadNumberList(Argument(line, 4), numbers, 6) == 6;
  for (int index = 0; valid && index < 6; ++index)
    if (numbers[index] < 0 || numbers[index] > 255) valid = false;
  char address[25] = "";
  if (valid) {
    std::snprintf(address, sizeof address, "%ld.%ld.%ld.%ld", numbers[0], numbers[1],
                  numbers[2], numbers[3]);
    // Data goes only to the client itself, never to a third host.
    if (std::strcmp(address, CtrlSocket->GetPeerAddress()) != 0) valid = false;
  }
  if (!valid) {
    ReplyId(IDS_PORT_SYNTAX_ERROR);
    return;
  }
  long port = numbers[4] * 256 + numbers[5];
  // The client's own services (ssh, smtp, ...) never receive what a transfer sends.
  if (port < FIRST_UNPRIVILEGED_PORT) {
    ReplyId(IDS_PORT_PRIVILEGED);
    return;
  }
  DeletePasvSocket();
  PasvMode = 0;
  DataPort = static_cast<uint16_t>(port);
  std::snprintf(DataIP, sizeof DataIP, "%s", address);
  ReplyId(IDS_PORT_OK);
}

void RFTPSComInterp::CmdPasv(char* line) {
  PasvMode = 0;
  unsigned a, b, c, d;
  if (std::sscanf(CtrlSocket->GetLocalAddress(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4) {
    DeletePasvSocket();
    PasvSocket = new RFTPSocket(HInstance, HWndMain, WM_SocketNotify, RWinSocket::Stream);
    if (PasvSocket->Listen(0, 0) == SE_OK) {
      unsigned port = PasvSocket->GetLocalPort();
      ReplyId(IDS_ENTERING_PASSIVE_MODE, static_cast<int>(a), static_cast<int>(b),
              static_cast<int>(c), static_cast<int>(d), static_cast<int>(port / 256),
              static_cast<int>(port % 256));
      PasvMode = 1;
      return;
    }
    DeletePasvSocket();
  }
  ReplyId(IDS_UNRECOGNIZED_COMMAND, "PASV");
}

void RFTPSComInterp::CmdRest(char* line) {
  const char* text = Argument(line, 4);
  char* end = nullptr;
  errno = 0;
  long long offset = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE) {
    ReplyId(IDS_REST_NO_OFFSET);
    return;
  }
  if (offset < 0) offset = 0;
  RestOffset = offset;
  LoginState = SS_RESTARTING;
  ReplyId(IDS_RESTARTING_AT, static_cast<long>(offset));
}

void RFTPSComInterp::ReplyRetrOpening() {
  int64_t size = DriveFileSize(XferFile, ConfinedHome());
  if (size < 1) size = 0;
  char name[SESSION_PATH_SIZE];
  std::snprintf(name, sizeof name, "%s", BaseName(ClientPath(XferFile)));
  ReplyId(IDS_RETR_OPENING_DATA_CONNECTION, TypeAscii ? "ASCII" : "Binary", name, DataIP,
          static_cast<unsigned>(DataPort), static_cast<long>(size));
}

void RFTPSComInterp::ReplyStoreOpening() {
  char name[SESSION_PATH_SIZE];
  std::snprintf(name, sizeof name, "%s", BaseName(ClientPath(XferFile)));
  ReplyId(IDS_STOR_OPENING_DATA_CONNECTION, TypeAscii ? "ASCII" : "Binary", name, DataIP,
          static_cast<unsigned>(DataPort));
}

void RFTPSComInterp::CmdRetr(char* line) {
  // Every transfer command uses or drops the restart offset, whatever becomes of it.
  int64_t offset = RestOffset;
  RestOffset = 0;
  if (XferState != TS_IDLE) {
    ReplyId(IDS_RETR_DATA_CONNECTION_IN_USE);
    return;
  }
  TakePathArgument(line, XferFile);
  if (!XferFile[0]) {
    ReplyId(IDS_RETR_NO_FILENAME);
    return;
  }
  char asTyped[SESSION_PATH_SIZE];
  std::strcpy(asTyped, XferFile);
  if (!ResolvePath(XferFile, CurDir, Devices::Allowed, Confinement::Applied)) {
    ReplyId(IDS_RETR_FILE_NOT_FOUND, asTyped);
    return;
  }
  if (!Ask(SQ_READ_FILE, XferFile)) {
    ReplyId(IDS_RETR_ACCESS_DENIED);
    return;
  }
  FILE* file = OpenLocalFile(XferFile, "rb");
  if (!file) {
    ReplyId(IDS_RETR_FILE_NOT_FOUND, ClientPath(XferFile));
    return;
  }
  std::fclose(file);

  FilesDown += 1;
  if (!Ratios->ChargeDownload(XferFile)) {
    FilesDown -= 1;
    ReplyId(IDS_INSUFFICIENT_CREDIT);
    return;
  }
  if (!PasvMode) {
    ReplyRetrOpening();
    int code = ConnectDataSocket();
    if (code != SE_OK) {
      ReplyId(code == SE_NO_BUFFERS ? IDS_RETR_OUT_OF_SOCKETS : IDS_RETR_HOST_UNREACHABLE);
      // Nothing was sent: the download counts for nothing.
      Ratios->RefundDownload();
      FilesDown -= 1;
      return;
    }
  }
  LogId(LK_GET, IDS_LOG_SENDING, static_cast<unsigned>(SessionNo), XferFile);
  XferState = TS_WAIT_RETR;
  AllocXferBuffer(XFER_CHUNK_SIZE);
  XferStart = GetTickCount();
  XferOffset = offset;
  NrDownloads += 1;
  ReportCounts();
  if (PasvMode) DataConnected(SE_OK);
}

void RFTPSComInterp::CmdStor(char* line) { StoreFile(line, STORE_REPLACE); }
void RFTPSComInterp::CmdAppe(char* line) { StoreFile(line, STORE_APPEND); }
void RFTPSComInterp::CmdStou(char* line) { StoreFile(line, STORE_UNIQUE); }

namespace {

// "report.text" gives base "report" and extension "tex": the 8.3 parts of a name. The name
// starts after the last backslash; a client's "/" stays in it and names a folder when the name is
// resolved, as in every other path.
void SplitUniqueName(const char* argument, char* base, char* extension) {
  const char* name = argument;
  for (const char* p = argument; *p; ++p)
    if (*p == '\\') name = p + 1;
  const char* dot = std::strchr(name, '.');
  size_t baseLength = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
  if (baseLength > 8) baseLength = 8;
  std::memcpy(base, name, baseLength);
  base[baseLength] = '\0';
  extension[0] = '\0';
  if (dot) std::snprintf(extension, 4, "%s", dot + 1);
}

// The first free name made from the argument: its 8.3 base with a number in place of its end,
// or FTP00000 and on. False when all 100000 are taken or a name's path does not fit.
bool ChooseUniqueName(RFTPSComInterp& session, char* line) {
  char argument[SESSION_PATH_SIZE];
  TakePathArgument(line, argument);
  char base[9], extension[4];
  SplitUniqueName(argument, base, extension);
  for (long index = 0; index <= 99999; ++index) {
    char candidate[SESSION_PATH_SIZE];
    if (base[0] || extension[0]) {
      char suffix[8] = "";
      if (index) std::snprintf(suffix, sizeof suffix, "%ld", index);
      int keep = 8 - static_cast<int>(std::strlen(suffix));
      std::snprintf(candidate, sizeof candidate, "%.*s%s%s%s", keep, base, suffix,
                    extension[0] ? "." : "", extension);
    } else {
      std::snprintf(candidate, sizeof candidate, "FTP%05ld", index);
    }
    // Names never get shorter as the index grows: once one does not fit, no later one will.
    if (!session.ResolvePath(candidate, session.CurDir, Devices::Refused, Confinement::Applied))
      return false;
    FILE* file = session.OpenLocalFile(candidate, "rb");
    if (file) {
      std::fclose(file);
      continue;
    }
    std::snprintf(session.XferFile, sizeof session.XferFile, "%s", candidate);
    return true;
  }
  return false;
}

// XferFile for the store: a unique name, or the argument resolved. False when there is none
// (the reply has gone).
bool ChooseStoreTarget(RFTPSComInterp& session, char* line, int mode) {
  if (mode == STORE_UNIQUE) {
    if (ChooseUniqueName(session, line)) return true;
    session.ReplyId(IDS_STOU_NO_UNIQUE_NAME);
    return false;
  }
  TakePathArgument(line, session.XferFile);
  if (!session.XferFile[0]) {
    session.ReplyId(IDS_STOR_NO_FILENAME);
    return false;
  }
  char asTyped[SESSION_PATH_SIZE];
  std::strcpy(asTyped, session.XferFile);
  if (!session.ResolvePath(session.XferFile, session.CurDir, Devices::Allowed,
                           Confinement::Applied)) {
    session.ReplyId(IDS_STOR_CANNOT_CREATE_FILE, RFTPSComInterp::BaseName(asTyped));
    return false;
  }
  return true;
}

bool LocalFileExists(RFTPSComInterp& session, const char* localPath) {
  FILE* probe = session.OpenLocalFile(localPath, "rb");
  if (probe) std::fclose(probe);
  return probe != nullptr;
}

// Checks the right, makes sure the target can be written and keeps what the transfer needs to
// know of it. False when the store cannot go on (the reply has gone).
bool PrepareStoreTarget(RFTPSComInterp& session, int mode, int64_t offset) {
  bool device = IsDevicePath(session.XferFile);
  bool exists = LocalFileExists(session, session.XferFile);
  // Overwriting needs the right to delete.
  if (!session.Ask(exists ? SQ_DELETE_FILE : SQ_WRITE_FILE, session.XferFile)) {
    session.ReplyId(IDS_STOR_ACCESS_DENIED);
    return false;
  }
  int64_t size = exists ? DriveFileSize(session.XferFile, session.ConfinedHome()) : 0;
  // A restart needs the bytes it keeps; anything else would put the data at the wrong place.
  bool openable = !(offset > 0 && (device || !exists || size < offset));
  session.FilesUp += 1;
  if (mode == STORE_APPEND) session.Quota->Adjust(0);
  // Opened for appending, so an existing file stays whole until the first bytes arrive.
  FILE* file = openable ? session.OpenLocalFile(session.XferFile, "ab") : nullptr;
  if (!file) {
    session.Quota->UndoAdjust();
    session.FilesUp -= 1;
    char name[SESSION_PATH_SIZE];
    std::snprintf(name, sizeof name, "%s", RFTPSComInterp::BaseName(session.XferFile));
    session.ReplyId(IDS_STOR_CANNOT_CREATE_FILE, name);
    return false;
  }
  std::fclose(file);
  session.StoreMode = static_cast<NativeInt>(mode);
  session.StoreFileExisted = exists || device ? 1 : 0;
  session.StoreKeepLength = offset;
  session.StoreCutLength = mode != STORE_APPEND && exists && !device ? offset : -1;
  return true;
}

}  // namespace

void RFTPSComInterp::StoreFile(char* line, int mode) {
  int64_t offset = mode == STORE_REPLACE ? RestOffset : 0;
  RestOffset = 0;
  if (XferState != TS_IDLE) {
    ReplyId(IDS_STOR_DATA_CONNECTION_IN_USE);
    return;
  }
  if (!ChooseStoreTarget(*this, line, mode)) return;
  if (!PrepareStoreTarget(*this, mode, offset)) return;
  bool device = IsDevicePath(XferFile);

  if (!PasvMode) {
    if (mode == STORE_UNIQUE)
      ReplyId(IDS_STOU_FILE, ClientPath(XferFile));
    else
      ReplyStoreOpening();
    int code = ConnectDataSocket();
    if (code != SE_OK) {
      ReplyId(code == SE_NO_BUFFERS ? IDS_STOR_OUT_OF_SOCKETS : IDS_STOR_HOST_UNREACHABLE);
      if (!StoreFileExisted && mode != STORE_APPEND) DeleteDriveFile(XferFile, ConfinedHome());
      FilesUp -= 1;
      return;
    }
  }
  LogId(LK_PUT, IDS_LOG_RECEIVING, static_cast<unsigned>(SessionNo), XferFile);
  XferState = TS_WAIT_STOR;
  AllocXferBuffer(XFER_CHUNK_SIZE);
  XferStart = GetTickCount();
  if (mode == STORE_APPEND)
    XferOffset = device ? 0 : DriveFileSize(XferFile, ConfinedHome());
  else
    XferOffset = offset;
  NrUploads += 1;
  ReportCounts();
  if (PasvMode) DataConnected(SE_OK);
}

void RFTPSComInterp::CmdAbor(char* line) {
  DataClosed(SE_FAILED);
  ReplyId(IDS_ABORTED_OK);
}
