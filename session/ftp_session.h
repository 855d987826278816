// One FTP session: the control connection of one client, its login, its commands and replies,
// its data connection and its accountants. The server manager creates it for every admitted
// connection and deletes it; the session never deletes itself, it asks by posting
// WM_RemoveSession (once, with its SessionNo in wParam and itself in lParam).
//
// Everything runs on the one thread inside window-message handlers. The manager and the
// user-tracking answers read the public fields directly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <variant>

#include "foundation/simple_list.h"
#include "messages/messages.h"
#include "net/ftp_socket.h"
#include "platform/windows.h"
#include "resources/string_table.h"
#include "session/quota.h"
#include "session/ratios.h"

namespace platform {
struct DriveAppendShortfall;
}

// Login states.
enum {
  SS_NEED_USER = 0,
  SS_NEED_PASS = 1,
  SS_LOGGED_IN = 2,
  SS_RENAMING = 3,
  SS_RESTARTING = 11,
  SS_CLOSING = 12,
};

// Transfer states.
enum {
  TS_IDLE = 0,
  TS_SENDING = 4,
  TS_RECEIVING = 5,
  TS_LISTING = 6,
  TS_WAIT_RETR = 7,
  TS_WAIT_STOR = 8,
  TS_WAIT_LIST = 9,
  TS_CLOSING = 10,
};

// Store modes of an upload.
enum {
  STORE_REPLACE = 1,
  STORE_APPEND = 2,
  STORE_UNIQUE = 3,
};

// How a transfer ended.
enum class TransferEnd { Complete, Failed };

// What a download sends: a file, or a directory listing (no accounting, no log line).
enum class DownloadOf { File, Listing };

// The last reply of a transfer: plain, or naming the file.
using TransferReply = std::variant<StringEntry<>, StringEntry<const char*>>;

// Whether a path may name a device (LPT1: and the like) as it stands.
enum class Devices { Refused, Allowed };

// Whether a confined user's home directory bounds a path (message files may lie outside it).
enum class Confinement { Applied, Lifted };

// Sizes of the session's text fields and the transfer chunk.
enum {
  SESSION_PATH_SIZE = 512,
  SESSION_USER_SIZE = 40,
  SESSION_IPNAME_SIZE = 160,
  SESSION_TEXT_SIZE = 160,  // one loaded reply, log or message text
  // One formatted reply or log line: room for the client view of the longest local path (one
  // more character than the path) with the text around it, so no path shown is cut.
  SESSION_LINE_SIZE = 1024,
  XFER_CHUNK_SIZE = 16384,
};

// Limits of what a client sends. A text beyond its limit is refused whole, never cut and acted
// on.
enum {
  COMMAND_LINE_SIZE = 512,   // the control connection's line buffer: a line and its end
  COMMAND_LINE_LIMIT = 341,  // characters of a command line the dispatcher acts on
  PASSWORD_LIMIT = 259,      // characters after PASS
  FIRST_UNPRIVILEGED_PORT = 1024,  // PORT never names one below
  REPLY_BACKLOG_LIMIT = 64,  // reply lines queued before the next command waits for them
};
// Every argument of a line the dispatcher acts on fits a path buffer whole.
static_assert(int{COMMAND_LINE_LIMIT} < int{SESSION_PATH_SIZE}, "arguments fit a path buffer");

class RFTPSComInterp {
 public:
  // Takes ownership of the accepted control socket.
  RFTPSComInterp(HWND mainWindow, RFTPSocket* controlSocket, uint32_t securityOff,
                 RSimpleList<char*>* signOnLines, RSimpleList<char*>* signOffLines);
  ~RFTPSComInterp();

  // Every WM_SocketNotify that is not the manager's listener's; the session picks its own.
  void SocketEvent(WPARAM wParam, LPARAM lParam);
  // True when the socket with this id is the session's control, data or passive listening
  // socket: its events are the session's.
  bool OwnsSocket(uint32_t id) const {
    return (CtrlSocket && CtrlSocket->Id == id) || (DataSocket && DataSocket->Id == id) ||
           (PasvSocket && PasvSocket->Id == id);
  }

  // Session information for the console.
  int GetIPName(char* buffer, int length);
  void GetIdleTime(int& hours, int& minutes, int& seconds);
  void GetConnectedTime(int& hours, int& minutes, int& seconds);

  // Engine-wide settings, set by the manager and the server setup. The tracking switch is the
  // socket layer's (RFTPSocket::Tracking), which sends activity notices while it is set.
  static void SetTracking(int on);
  static void SetMaxUsers(int users, int anonymous);
  static void GetMaxUsers(int& users, int& anonymous);
  static void SetTimeouts(int userMinutes, int anonymousMinutes);
  static void SetDirChangeMesFiles(const char* name, const char* name2);
  static void FreeSettings();

  // Ends the session's activity (reply queue still drains); the session is deleted later.
  void CloseSession();
  // Users and transfers to the status bar.
  void ReportCounts();
  // While tracking: tells the user-tracking window that this session's state changed.
  void NotifyTrackingState();

  // --- Command reader, dispatcher and replies (command_dispatch.cpp, replies.cpp) ---
  void ReadCommand();
  void Interpret(char* line);
  // Asks the loop to come back to ReadCommand for a line already buffered.
  void PostReadNotice(uint32_t controlId);
  // The answer to a line that outgrew the line buffer and was thrown away.
  void RefuseOverlongLine();
  // A data transfer runs or waits for its connection: the login stays as it is until it ends.
  bool TransferPending() const;
  void Reply(const char* text);
  // Replies with a string-table entry formatted with its arguments (bounded to
  // SESSION_LINE_SIZE - 1 characters).
  template <typename... Kinds, typename... Passed>
  void ReplyId(StringEntry<Kinds...> entry, Passed&&... arguments) {
    char text[SESSION_LINE_SIZE];
    FormatString(text, sizeof text, entry, std::forward<Passed>(arguments)...);
    Reply(text);
  }
  void SendNextReply();
  void SendGreeting();
  void SendSignOff();
  void CmdHelp(char* line);
  void CmdUnknown(char* line);

  // --- Helpers shared by every handler (session_support.cpp) ---
  // Logs "(%06u) " + the formatted text with the session's number, the text bounded to
  // SESSION_LINE_SIZE - 1 characters.
  void LogSession(int kind, const char* format, ...);
  void LogText(int kind, const char* text);
  // Logs a string-table entry formatted with its arguments (bounded to SESSION_LINE_SIZE - 1
  // characters).
  template <typename... Kinds, typename... Passed>
  void LogId(int kind, StringEntry<Kinds...> entry, Passed&&... arguments) {
    char line[SESSION_LINE_SIZE];
    FormatString(line, sizeof line, entry, std::forward<Passed>(arguments)...);
    LogText(kind, line);
  }
  // The home a confined session may not leave (for the drive layer), or null.
  const char* ConfinedHome() const;
  // Sends an access question with Result preset to `preset`, User = UserName, LocalIP = LocalIP
  // and Data = data (may be null: empty). Returns Result; the answer's Data into answer[512]
  // when answer is not null.
  int Ask(int type, const char* data, int preset = 1, char* answer = nullptr);
  // The argument of a command line: the text from `offset` on (empty when the line is shorter),
  // never read past the line's end.
  static char* Argument(char* line, size_t offset);
  // Posts WM_RemoveSession once for this session.
  void RequestRemoval();

  // --- Login and session commands (login_commands.cpp, session_commands.cpp) ---
  void CmdUser(char* line);
  void CmdPass(char* line);
  void CmdAcct(char* line);
  void CmdRein(char* line);
  void CmdQuit(char* line);
  void CmdNoop(char* line);
  void CmdSyst(char* line);
  void CmdStat(char* line);
  void CmdType(char* line);
  void CmdMode(char* line);
  void CmdStru(char* line);
  void CmdSmnt(char* line);

  // --- Data connections and transfers (data_commands.cpp, data_transfer.cpp) ---
  void CmdPort(char* line);
  void CmdPasv(char* line);
  void CmdRest(char* line);
  void CmdRetr(char* line);
  void CmdStor(char* line);
  void CmdAppe(char* line);
  void CmdStou(char* line);
  void CmdAbor(char* line);
  void StoreFile(char* line, int mode);
  void DataConnected(int code);
  void DataReceive(int code);
  void DataSend(int code);
  int64_t SendNextChunk();
  int64_t ReadDeviceChunk();
  // Appends the chunk received; false when the file cannot take it, *shortfall then telling
  // what of this and the earlier chunks never reached it.
  bool AppendChunk(platform::DriveAppendShortfall* shortfall);
  // The upload's appends are over and in the file; false when the host refused some of them,
  // whose bytes then go back to the quota.
  bool FinishAppends();
  // An upload that ends with no last reply (its session closing or deleted, the program
  // ending): its appends finish, and a refusal among them is still logged, as a full disk.
  void FinishUnrepliedUpload();
  void DataClosed(int code);
  void EndUpload(TransferEnd end, TransferReply reply);
  void EndDownload(TransferEnd end, DownloadOf what, TransferReply reply);
  // Active mode: a new data socket connecting from LocalDataPort to DataIP:DataPort. Returns
  // the socket layer's code.
  int ConnectDataSocket();
  // A new data socket (the old one deleted first by the caller), tied to the control socket.
  void NewDataSocket();
  // Transfer buffer of `size` bytes for the running transfer; freed by FreeXferBuffer.
  void AllocXferBuffer(int size);
  void FreeXferBuffer();
  void DeleteDataSocket();
  void DeletePasvSocket();
  // " (%.1f Kb/sec - %lu bytes)" and its siblings for the running transfer.
  void RateText(char* text, int size);
  // The 150 replies of RETR (with the file's size) and of the uploads.
  void ReplyRetrOpening();
  void ReplyStoreOpening();
  // The deferred cut of a replaced file, done when its first bytes arrive (or at the end of an
  // empty upload): the bytes cut away go back to the quota. `charge` is taken at the same time.
  int CutStoredFile(int64_t charge);
  // A failed upload: the partial file deleted or cut back to what it kept, its quota given back.
  void DiscardFailedUpload();
  // Replies with a transfer's last reply, given the file's base name where it names the file.
  void ReplyWithBaseName(TransferReply reply);
  // Logs how a transfer of XferFile ended: the entry, then the reason or rate text after it.
  void LogTransferEnd(int kind, StringEntry<unsigned, const char*> entry, const char* reason);

  // Path mapping, message files, listings and file commands (session/path_mapping.cpp, message_files.cpp, directory_listing.cpp, file_commands.cpp)
  int SendMesFile(const char* name, const char* code);
  char* ExpandVariables(char* text, int size);
  static void ToLocalForm(char* text);
  // The client's text in `path` (SESSION_PATH_SIZE) becomes the local path it names. False, with
  // `path` emptied, when that local path would not fit in SESSION_PATH_SIZE - 1 characters: a
  // path that does not fit is refused whole, never cut. ResolvePath also follows link files;
  // every command uses it.
  [[nodiscard]] bool NormalizePath(char* path, char* curDir, Devices devices,
                                   Confinement confinement);
  [[nodiscard]] bool ResolvePath(char* path, char* curDir, Devices devices,
                                 Confinement confinement);
  const char* ClientPath(const char* localPath);
  // The local path is the home or lies below it, as written (links not looked at).
  bool IsInsideHome(const char* localPath) const;
  static const char* BaseName(const char* path);
  FILE* OpenLocalFile(const char* localPath, const char* mode);
  void CmdList(char* line);
  void CmdNlst(char* line);
  void CmdCwd(char* line);
  void CmdCdup(char* line);
  void CmdPwd(char* line);
  // The opening step of a file command: the argument from `offset` on, trimmed, into `path`
  // (SESSION_PATH_SIZE); an empty one is answered with `noName`. Otherwise the path is resolved
  // (no devices, confined); one too long to be a local path is answered with `unusable`, naming
  // the argument as typed. Then `question` is asked; a no is answered with `denied`, which names
  // the path when its text takes one. True when the command goes on.
  bool OpenFileCommand(char* line, size_t offset, char* path, int question, StringEntry<> noName,
                       StringEntry<const char*> unusable, StringEntry<> denied);
  bool OpenFileCommand(char* line, size_t offset, char* path, int question, StringEntry<> noName,
                       StringEntry<const char*> unusable, StringEntry<const char*> denied);
  bool TakeFilePath(char* line, size_t offset, char* path, StringEntry<> noName,
                    StringEntry<const char*> unusable);
  void CmdMkd(char* line);
  void CmdRmd(char* line);
  void CmdDele(char* line);
  void CmdRnfr(char* line);
  void CmdRnto(char* line);
  void CmdSize(char* line);
  void CmdMdtm(char* line);
  void CmdAllo(char* line);
  void CmdSite(char* line);
  // End of the path mapping, message files, listings and file commands block.

  // --- Session data ---
  NativeUInt SecurityOff;
  RFTPSocket* CtrlSocket;
  RFTPSocket* DataSocket;
  RFTPSocket* PasvSocket;
  HINSTANCE HInstance;
  HWND HWndMain;
  RSimpleList<std::string> Replies;
  char* XferBuffer;
  uint64_t BytesDown;
  uint64_t BytesUp;
  uint64_t XferBytes;
  int64_t XferOffset;
  int ChunkBytes;  // the socket layer counts into it
  int XferSize;
  NativeUInt SessionNo;
  RSimpleList<char*>* SignOnLines;
  RSimpleList<char*>* SignOffLines;
  NativeUInt FilesUp;
  NativeUInt FilesDown;
  NativeInt ShowMessages;
  time_t ConnectTime;
  char IPName[SESSION_IPNAME_SIZE];
  NativeInt IPNameKnown;
  uint32_t XferStart;
  NativeInt WrongPasswords;
  RFTPRatios* Ratios;
  RFTPQuota* Quota;
  NativeInt HideHidden;
  NativeInt RelPaths;
  NativeInt LoginState;
  NativeInt XferState;
  char CurDir[SESSION_PATH_SIZE];
  char HomeDir[SESSION_PATH_SIZE];
  char RenameFrom[SESSION_PATH_SIZE];
  char XferFile[SESSION_PATH_SIZE];
  char UserName[SESSION_USER_SIZE];
  int64_t RestOffset;
  NativeInt Anonymous;
  NativeInt TypeAscii;
  NativeInt PasvMode;
  uint16_t DataPort;
  uint16_t LocalDataPort;
  char DataIP[25];
  uint32_t LocalIP;

  // The running upload: its store mode; the length the existing file is cut to when the first
  // bytes arrive (-1: nothing to cut); whether the file existed before the command.
  NativeInt StoreMode;
  int64_t StoreCutLength;
  int64_t StoreKeepLength;  // bytes a restarted STOR keeps (REST n), 0 otherwise
  NativeInt StoreFileExisted;
  // WM_RemoveSession has been posted.
  NativeInt RemovalPosted;
  // The next command waits, unread, until the reply queue is below REPLY_BACKLOG_LIMIT.
  NativeInt CommandsHeld;

  // --- Engine-wide statics ---
  static NativeInt NrSessions;
  static NativeInt NrAnonymous;
  static NativeInt MaxNrUsers;
  static NativeInt MaxNrAnonymous;
  static NativeInt TimeoutUser;
  static NativeInt TimeoutAnonymous;
  static NativeInt NrUploads;
  static NativeInt NrDownloads;
  static NativeUInt NextSessionNo;
  static NativeInt ExitPending;
  static NativeInt LookupIPNames;
  static char* DirChangeMesFile;
  static char* DirChangeMesFile2;
  static NativeInt LastHour;
  static NativeInt HourlyConnections[24];
};
