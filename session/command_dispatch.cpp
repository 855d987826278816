// The command reader and the dispatcher: one line at a time from the control connection, the
// login and sequence states applied, the handler chosen from the fixed command table.
#include <cstring>
#include <strings.h>

#include "foundation/text_helpers.h"
#include "session/ftp_session.h"

namespace {

typedef void (RFTPSComInterp::*Handler)(char* line);

struct CommandStr {
  const char* Verb;
  Handler Run;
  // The X forms of CWD, RMD and MKD hand their line on from its second character, so every
  // handler sees its three-letter verb and a blank before the argument.
  int LineOffset;
};

// Allowed in every login state; they leave a pending rename in place.
const CommandStr AnyStateCommands[] = {
    {"NOOP", &RFTPSComInterp::CmdNoop, 0}, {"STAT", &RFTPSComInterp::CmdStat, 0},
    {"SYST", &RFTPSComInterp::CmdSyst, 0}, {"REIN", &RFTPSComInterp::CmdRein, 0},
    {"QUIT", &RFTPSComInterp::CmdQuit, 0}, {"HELP", &RFTPSComInterp::CmdHelp, 0},
    {"USER", &RFTPSComInterp::CmdUser, 0}, {"PASS", &RFTPSComInterp::CmdPass, 0},
};

const CommandStr LoggedInCommands[] = {
    {"ACCT", &RFTPSComInterp::CmdAcct, 0}, {"CDUP", &RFTPSComInterp::CmdCdup, 0},
    {"XCUP", &RFTPSComInterp::CmdCdup, 0}, {"SMNT", &RFTPSComInterp::CmdSmnt, 0},
    {"PASV", &RFTPSComInterp::CmdPasv, 0}, {"ABOR", &RFTPSComInterp::CmdAbor, 0},
    {"PWD", &RFTPSComInterp::CmdPwd, 0},   {"XPWD", &RFTPSComInterp::CmdPwd, 0},
    {"MDTM", &RFTPSComInterp::CmdMdtm, 0}, {"SITE", &RFTPSComInterp::CmdSite, 0},
    {"DELE", &RFTPSComInterp::CmdDele, 0}, {"REST", &RFTPSComInterp::CmdRest, 0},
    {"SIZE", &RFTPSComInterp::CmdSize, 0}, {"RNTO", &RFTPSComInterp::CmdRnto, 0},
    {"RNFR", &RFTPSComInterp::CmdRnfr, 0}, {"ALLO", &RFTPSComInterp::CmdAllo, 0},
    {"STOR", &RFTPSComInterp::CmdStor, 0}, {"APPE", &RFTPSComInterp::CmdAppe, 0},
    {"STOU", &RFTPSComInterp::CmdStou, 0}, {"RETR", &RFTPSComInterp::CmdRetr, 0},
    {"LIST", &RFTPSComInterp::CmdList, 0}, {"NLST", &RFTPSComInterp::CmdNlst, 0},
    {"MODE", &RFTPSComInterp::CmdMode, 0}, {"STRU", &RFTPSComInterp::CmdStru, 0},
    {"PORT", &RFTPSComInterp::CmdPort, 0}, {"TYPE", &RFTPSComInterp::CmdType, 0},
    {"CWD", &RFTPSComInterp::CmdCwd, 0},   {"RMD", &RFTPSComInterp::CmdRmd, 0},
    {"MKD", &RFTPSComInterp::CmdMkd, 0},   {"XCWD", &RFTPSComInterp::CmdCwd, 1},
    {"XRMD", &RFTPSComInterp::CmdRmd, 1},  {"XMKD", &RFTPSComInterp::CmdMkd, 1},
};

// Only the verb's letters are compared, so NOOPS runs NOOP and PWDX runs PWD.
bool BeginsWith(const char* line, const char* verb) {
  return strncasecmp(line, verb, std::strlen(verb)) == 0;
}

template <size_t N>
const CommandStr* FindCommand(const CommandStr (&table)[N], const char* line) {
  for (const CommandStr& command : table)
    if (BeginsWith(line, command.Verb)) return &command;
  return nullptr;
}

}  // namespace

void RFTPSComInterp::ReadCommand() {
  // A client that sends commands faster than it takes their replies waits in its own socket:
  // the queue stays short, so each command costs the same and other sessions are served.
  if (Replies.GetCount() >= REPLY_BACKLOG_LIMIT) {
    CommandsHeld = 1;
    return;
  }
  char line[COMMAND_LINE_SIZE];
  int code = CtrlSocket->GetLine(line, sizeof line);
  if (code == SE_OK || code == SE_MSG_SIZE) {
    uint32_t controlId = CtrlSocket->Id;
    if (code == SE_OK)
      Interpret(line);
    else
      RefuseOverlongLine();
    PostReadNotice(controlId);
  } else if (code != SE_NO_LINE) {
    RequestRemoval();
  }
}

void RFTPSComInterp::PostReadNotice(uint32_t controlId) {
  // Picks up a further line already buffered, after the loop has served others.
  PostMessage(HWndMain, WM_SocketNotify, RWinSocket::EncodeNotify(SE_RECEIVE, SE_OK),
              static_cast<LPARAM>(controlId));
}

void RFTPSComInterp::Interpret(char* line) {
  TrimLine(line);
  if (!line[0]) return;

  char logged[160];
  std::snprintf(logged, sizeof logged, "%s", line);
  // A named user's password never reaches the log.
  if (!Anonymous && BeginsWith(logged, "PASS")) std::strcpy(logged + 4, " xxxxx");
  LogSession(LK_COMMAND, "%s", logged);

  if (LoginState == SS_CLOSING) {
    ReplyId(IDS_QUIT_RECEIVED);
    return;
  }
  // A cut line would name another file than the client's.
  if (std::strlen(line) > COMMAND_LINE_LIMIT) {
    ReplyId(IDS_ARGUMENT_TOO_LONG);
    return;
  }
  if (LoginState == SS_RESTARTING) {
    LoginState = SS_LOGGED_IN;
    if (BeginsWith(line, "STOR")) {
      CmdStor(line);
      return;
    }
    if (BeginsWith(line, "RETR")) {
      CmdRetr(line);
      return;
    }
    RestOffset = 0;
  }

  if (const CommandStr* command = FindCommand(AnyStateCommands, line)) {
    (this->*command->Run)(line + command->LineOffset);
    return;
  }

  if (LoginState == SS_RENAMING) {
    if (BeginsWith(line, "RNTO")) {
      CmdRnto(line);
      return;
    }
    LoginState = SS_LOGGED_IN;
  }

  if (LoginState != SS_LOGGED_IN) {
    ReplyId(IDS_NOT_LOGGED_IN);
    return;
  }

  if (const CommandStr* command = FindCommand(LoggedInCommands, line))
    (this->*command->Run)(line + command->LineOffset);
  else
    CmdUnknown(line);

  NotifyTrackingState();
}

void RFTPSComInterp::RefuseOverlongLine() {
  // Not a byte of the line is logged: it may have been a password.
  ReplyId(LoginState == SS_CLOSING ? IDS_QUIT_RECEIVED : IDS_COMMAND_LINE_TOO_LONG);
}

void RFTPSComInterp::CmdHelp(char* line) {
  for (StringEntry<> line : {IDS_HELP_HEAD, IDS_HELP_ROW_USER, IDS_HELP_ROW_PASS, IDS_HELP_ROW_ACCT,
                             IDS_HELP_ROW_REIN, IDS_HELP_ROW_QUIT})
    ReplyId(line);
  Reply("214 Direct comments to the system operator.");
}

void RFTPSComInterp::CmdUnknown(char* line) {
  char word[26];
  size_t length = 0;
  while (line[length] && line[length] != ' ' && line[length] != '\t' && length < 25) {
    char c = line[length];
    word[length] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    ++length;
  }
  word[length] = '\0';
  ReplyId(IDS_UNRECOGNIZED_COMMAND, word);
}
