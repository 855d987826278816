// USER, PASS, REIN and QUIT: logging a user in and out.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "foundation/text_helpers.h"
#include "session/ftp_session.h"

namespace {

// The argument of `line` from its fifth character, at most `limit` characters, trimmed.
void TakeArgument(char* line, char* text, size_t limit) {
  // The size given is limit + 1, so text needs room for that many bytes. A longer argument is cut
  // without notice, which is why USER and PASS measure it first.
  std::snprintf(text, limit + 1, "%s", RFTPSComInterp::Argument(line, 4));
  TrimLine(text);
}

void ToUpper(char* text) {
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

// A home the confinement can rely on: a drive, a colon and a backslash (or slash).
bool IsDrivePath(const char* path) {
  // The tests stop at the first failure, so an empty or one-letter path is not read past its
  // terminator.
  return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

}  // namespace

bool RFTPSComInterp::TransferPending() const {
  // A finished download only waits for its close; its accounting is done.
  return XferState != TS_IDLE && XferState != TS_CLOSING;
}

void RFTPSComInterp::CmdUser(char* line) {
  if (TransferPending()) {
    ReplyId(IDS_CANNOT_CHANGE_USER);
    return;
  }
  if (std::strlen(Argument(line, 4)) > SESSION_USER_SIZE - 1) {
    ReplyId(IDS_ARGUMENT_TOO_LONG);
    return;
  }
  // Gives back the place this session held before the new name is counted, so a repeated anonymous
  // USER leaves 3 at 3. A wrong anonymous password leaves flag and count set until this step or
  // REIN.
  if (Anonymous) NrAnonymous -= 1;
  char name[SESSION_USER_SIZE];
  TakeArgument(line, name, SESSION_USER_SIZE - 1);
  std::snprintf(UserName, sizeof UserName, "%s", name);
  ToUpper(UserName);
  FilesUp = 0;
  FilesDown = 0;
  if (std::strcmp(UserName, "FTP") == 0) std::strcpy(UserName, "ANONYMOUS");
  if (std::strcmp(UserName, "ANONYMOUS") == 0) {
    Anonymous = 1;
    NrAnonymous += 1;
  } else {
    Anonymous = 0;
  }

  // This session is already in the count, so a limit of 5 admits the fifth and refuses the sixth.
  // A negative limit means none, and 0 refuses every anonymous login.
  if (Anonymous && MaxNrAnonymous >= 0 && NrAnonymous > MaxNrAnonymous) {
    ReplyId(IDS_MAXIMUM_ANONYMOUS_REACHED, static_cast<int>(MaxNrAnonymous));
    LogId(LK_SYSTEM, IDS_LOG_TOO_MANY_USERS, static_cast<unsigned>(SessionNo), "anonymous");
    CloseSession();
    return;
  }
  if (SecurityOff) {
    LoginState = SS_LOGGED_IN;
    ReplyId(IDS_LOGGED_IN_PROCEED);
    return;
  }
  if (Anonymous && !Ask(SQ_HOME_DIR, "c:\\", 0)) {
    UserName[0] = '\0';
    LoginState = SS_NEED_USER;
    ReplyId(IDS_NO_ANONYMOUS_ACCESS);
    return;
  }
  if (UserName[0]) {
    LoginState = SS_NEED_PASS;
    ReplyId(Anonymous ? IDS_SEND_EMAIL_AS_PASSWORD : IDS_USER_NAME_OK);
  } else {
    LoginState = SS_NEED_USER;
    ReplyId(IDS_NOT_LOGGED_IN_NO_USER_NAME);
  }
}

void RFTPSComInterp::CmdPass(char* line) {
  if (TransferPending()) {
    ReplyId(IDS_CANNOT_CHANGE_USER);
    return;
  }
  if (std::strlen(Argument(line, 4)) > PASSWORD_LIMIT) {
    ReplyId(IDS_ARGUMENT_TOO_LONG);
    return;
  }
  // PASS counts only while a USER waits for it. Sent in a logged-in session it drops that login,
  // and USER must come again.
  if (LoginState != SS_NEED_PASS) {
    LoginState = SS_NEED_USER;
    UserName[0] = '\0';
    ReplyId(IDS_NEED_USER_FIRST);
    return;
  }
  char password[PASSWORD_LIMIT + 1];
  TakeArgument(line, password, PASSWORD_LIMIT);

  char answer[512];
  int result = Ask(SQ_PASSWORD, password, 1, answer);
  if (!result) {
    LoginState = SS_NEED_USER;
    ReplyId(Anonymous ? IDS_USE_REAL_EMAIL_AS_PASSWORD : IDS_PASSWORD_INCORRECT);
    // USER does not clear this count, so three failures under three different names also end the
    // session. The name is wiped only after the log entry, which still needs it.
    WrongPasswords += 1;
    if (WrongPasswords >= 3) {
      ReplyId(IDS_TOO_MANY_TRIES);
      LogId(LK_SECURITY, IDS_LOG_TOO_MANY_WRONG_PASSWORDS, static_cast<unsigned>(SessionNo),
            UserName);
      LoginState = SS_CLOSING;
    }
    UserName[0] = '\0';
    return;
  }

  result = Ask(SQ_HOME_DIR, "C:\\", result, answer);
  // An empty or relative home would make every confined path pass the home test.
  if (!result || !IsDrivePath(answer)) {
    LoginState = SS_NEED_USER;
    UserName[0] = '\0';
    ReplyId(IDS_NO_HOME_DIRECTORY);
    return;
  }
  for (char* p = answer; *p; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    if (*p == '/') *p = '\\';
  }
  std::snprintf(CurDir, sizeof CurDir, "%s", answer);
  std::snprintf(HomeDir, sizeof HomeDir, "%s", answer);
  LoginState = SS_LOGGED_IN;
  WrongPasswords = 0;

  // A negative limit means none. With a limit of 10 and 11 sessions the login survives only on a
  // non-empty answer; the question comes this late because it passes the home stored above.
  if (MaxNrUsers >= 0 && NrSessions > MaxNrUsers) {
    result = Ask(SQ_ALWAYS_ALLOW_LOGIN, HomeDir, result, answer);
    if (!result || answer[0] == 0) {
      ReplyId(IDS_MAXIMUM_USERS_REACHED, static_cast<int>(MaxNrUsers));
      CloseSession();
      LogId(LK_SYSTEM, IDS_LOG_TOO_MANY_USERS, static_cast<unsigned>(SessionNo), "");
      return;
    }
  }

  // In 32 bits also in the 16-bit build: 600 minutes must not wrap to "none".
  RSockTimeoutsStr timeouts = {0, 0, 0, static_cast<int32_t>(TimeoutUser) * 60, 0};
  CtrlSocket->SetTimeouts(timeouts);
  if (Anonymous) {
    if (password[0] == '-') ShowMessages = 0;
    ToUpper(password);
    LogId(LK_SECURITY, IDS_LOG_ANONYMOUS_LOGGED_IN, static_cast<unsigned>(SessionNo), password);
    timeouts.Receive = static_cast<int32_t>(TimeoutAnonymous) * 60;
    CtrlSocket->SetTimeouts(timeouts);
  } else {
    LogId(LK_SECURITY, IDS_LOG_USER_LOGGED_IN, static_cast<unsigned>(SessionNo), UserName);
  }

  char empty[1] = {0};
  result = Ask(SQ_HIDE_HIDDEN, empty, result, answer);
  // Only a first byte from 1 to 127 switches the option on; 0, a negative byte such as -1 or a
  // failed question leaves it off.
  HideHidden = result && static_cast<signed char>(answer[0]) > 0 ? 1 : 0;
  result = Ask(SQ_REL_PATHS, empty, result, answer);
  RelPaths = result && static_cast<signed char>(answer[0]) > 0 ? 1 : 0;

  // Loaded before the message file goes out, because its %-variables read the ratio and quota of
  // this user.
  Ratios->Load(UserName, LocalIP);
  Quota->Load(UserName, LocalIP);

  result = Ask(SQ_LOGIN_MES_FILE, empty, result, answer);
  // These go out as 230- continuation lines, so the reply that closes them has to follow.
  if (result && answer[0] && ShowMessages == 1) SendMesFile(answer, "230");
  ReplyId(IDS_USER_LOGGED_IN, UserName);
  if (Anonymous) ReportCounts();
}

void RFTPSComInterp::CmdRein(char* line) {
  if (TransferPending()) {
    ReplyId(IDS_CANNOT_CHANGE_USER);
    return;
  }
  // Must run while the flag is still set; clearing it below keeps the next USER from giving the
  // place back twice.
  if (Anonymous) {
    NrAnonymous -= 1;
    ReportCounts();
  }
  std::strcpy(CurDir, "C:\\");
  std::strcpy(HomeDir, "C:\\");
  UserName[0] = '\0';
  Anonymous = 0;
  TypeAscii = 1;
  PasvMode = 0;
  DeletePasvSocket();
  // Back to FTP's default data address, the client's own end of the control connection.
  DataPort = CtrlSocket->GetPeerPort();
  std::snprintf(DataIP, sizeof DataIP, "%s", CtrlSocket->GetPeerAddress());
  LoginState = SS_NEED_USER;
  HideHidden = 0;
  RelPaths = 0;
  ReplyId(IDS_READY_FOR_NEW_USER);
}

void RFTPSComInterp::CmdQuit(char* line) {
  SendSignOff();
  LoginState = SS_CLOSING;
}
