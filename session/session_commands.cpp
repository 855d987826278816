// The commands that describe or set the session: NOOP, SYST, ACCT, SMNT, STAT, TYPE, MODE, STRU.
#include <cstdio>
#include <cstring>

#include "foundation/text_helpers.h"
#include "session/ftp_session.h"

namespace {

// Upper-cases the line and returns its trimmed argument (from the fifth character).
char* UpperArgument(char* line) {
  // Changes the caller's line in place, so the handlers need to compare capitals only. Bytes
  // outside a to z stay as they are.
  for (char* p = line; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  char* argument = RFTPSComInterp::Argument(line, 4);
  TrimLine(argument);
  return argument;
}

}  // namespace

// These four commands ignore their argument and change nothing in the session; each gets one fixed
// reply.
void RFTPSComInterp::CmdNoop(char* line) { ReplyId(IDS_COMMAND_OK); }
void RFTPSComInterp::CmdSyst(char* line) { ReplyId(IDS_SYSTEM_TYPE); }
void RFTPSComInterp::CmdAcct(char* line) { ReplyId(IDS_ACCT_NOT_NEEDED); }
void RFTPSComInterp::CmdSmnt(char* line) { ReplyId(IDS_SMNT_NOT_NEEDED); }

void RFTPSComInterp::CmdStat(char* line) {
  // At most seven entries are filled: three for every user, two with ratios on and two with the
  // quota on.
  StringEntry<ExpandedVariables> lines[8];
  int count = 0;
  lines[count++] = IDS_STAT_USER;
  lines[count++] = IDS_STAT_STORED;
  lines[count++] = IDS_STAT_RETRIEVED;
  if (Ratios->IsEnabled()) {
    // The order must follow the RATIO_ values 0 to 3, because the type is used as the index.
    static const StringEntry<ExpandedVariables> ratioLines[4] = {
        IDS_STAT_RATIO_FILES_PER_SESSION, IDS_STAT_RATIO_BYTES_PER_SESSION,
        IDS_STAT_RATIO_FILES_OVERALL, IDS_STAT_RATIO_BYTES_OVERALL};
    int type = Ratios->GetType();
    // A type outside the table falls back to the first line instead of reading past the array.
    lines[count++] = ratioLines[type >= 0 && type < 4 ? type : 0];
    bool bytes = type == RATIO_BYTES_PER_SESSION || type == RATIO_BYTES_OVERALL;
    lines[count++] = bytes ? IDS_STAT_CREDIT_KBYTES : IDS_STAT_CREDIT_FILES;
  }
  if (Quota->IsEnabled()) {
    lines[count++] = IDS_STAT_QUOTA_MAX;
    lines[count++] = IDS_STAT_QUOTA_USED;
  }
  for (int index = 0; index < count; ++index) {
    char text[512];
    std::snprintf(text, SESSION_TEXT_SIZE, "%s", StringText(lines[index]));
    // Expanded one line at a time just before sending, so each reply carries the values of that
    // moment.
    ExpandVariables(text, sizeof text);
    Reply(text);
  }
  ReplyId(IDS_STAT_END);
}

// Only the first letter counts for A and I, while L needs the byte size 8: "L 8" selects image, "L
// 7" is refused. A refused type leaves TypeAscii as it was.
void RFTPSComInterp::CmdType(char* line) {
  char* argument = UpperArgument(line);
  int bits = 0;
  if (argument[0] == 'A') {
    TypeAscii = 1;
    ReplyId(IDS_TYPE_ASCII);
  } else if (argument[0] == 'I' ||
             (argument[0] == 'L' && std::sscanf(argument + 1, "%d", &bits) == 1 && bits == 8)) {
    TypeAscii = 0;
    ReplyId(IDS_TYPE_IMAGE);
  } else {
    ReplyId(IDS_TYPE_NOT_IMPLEMENTED);
  }
}

void RFTPSComInterp::CmdMode(char* line) {
  char* argument = UpperArgument(line);
  // No mode is stored: S is the one accepted, and a missing argument is refused because its first
  // character is the terminator.
  ReplyId(argument[0] == 'S' ? IDS_MODE_OK : IDS_MODE_NOT_IMPLEMENTED);
}

void RFTPSComInterp::CmdStru(char* line) {
  char* argument = UpperArgument(line);
  // F and R get the same reply and neither is remembered, so the choice has no effect on later
  // transfers here.
  ReplyId(argument[0] == 'F' || argument[0] == 'R' ? IDS_STRU_OK : IDS_STRU_NOT_IMPLEMENTED);
}
