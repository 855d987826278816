// The commands that describe or set the session: NOOP, SYST, ACCT, SMNT, STAT, TYPE, MODE, STRU.
#include <cstdio>
#include <cstring>

#include "foundation/text_helpers.h"
#include "session/ftp_session.h"

namespace {

// Upper-cases the line and returns its trimmed argument (from the fifth character).
char* UpperArgument(char* line) {
  for (char* p = line; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  char* argument = RFTPSComInterp::Argument(line, 4);
  TrimLine(argument);
  return argument;
}

}  // namespace

void RFTPSComInterp::CmdNoop(char* line) { ReplyId(1000); }
void RFTPSComInterp::CmdSyst(char* line) { ReplyId(1094); }
void RFTPSComInterp::CmdAcct(char* line) { ReplyId(1008); }
void RFTPSComInterp::CmdSmnt(char* line) { ReplyId(1013); }

void RFTPSComInterp::CmdStat(char* line) {
  UINT ids[8];
  int count = 0;
  ids[count++] = 1136;
  ids[count++] = 1137;
  ids[count++] = 1138;
  if (Ratios->IsEnabled()) {
    static const UINT ratioLines[4] = {1139, 1140, 1141, 1142};
    int type = Ratios->GetType();
    ids[count++] = ratioLines[type >= 0 && type < 4 ? type : 0];
    bool bytes = type == RATIO_BYTES_PER_SESSION || type == RATIO_BYTES_OVERALL;
    ids[count++] = bytes ? 1144 : 1143;
  }
  if (Quota->IsEnabled()) {
    ids[count++] = 1145;
    ids[count++] = 1146;
  }
  for (int index = 0; index < count; ++index) {
    char text[512];
    LoadText(ids[index], text, SESSION_TEXT_SIZE);
    ExpandVariables(text, sizeof text);
    Reply(text);
  }
  ReplyId(1147);
}

void RFTPSComInterp::CmdType(char* line) {
  char* argument = UpperArgument(line);
  int bits = 0;
  if (argument[0] == 'A') {
    TypeAscii = 1;
    ReplyId(1019);
  } else if (argument[0] == 'I' ||
             (argument[0] == 'L' && std::sscanf(argument + 1, "%d", &bits) == 1 && bits == 8)) {
    TypeAscii = 0;
    ReplyId(1020);
  } else {
    ReplyId(1021);
  }
}

void RFTPSComInterp::CmdMode(char* line) {
  char* argument = UpperArgument(line);
  ReplyId(argument[0] == 'S' ? 1024 : 1025);
}

void RFTPSComInterp::CmdStru(char* line) {
  char* argument = UpperArgument(line);
  ReplyId(argument[0] == 'F' || argument[0] == 'R' ? 1022 : 1023);
}
