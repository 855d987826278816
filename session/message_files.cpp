// Message files and %-variables: operator texts with live values, sent as continuation lines.
#include <clocale>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <string>

#include "platform/clock.h"
#include "platform/drives.h"
#include "session/ftp_session.h"
#include "session/number_text.h"
#include "session/ratios.h"

namespace {

constexpr size_t WORK_SIZE = 512;        // the expansion's work buffer
// A longer line goes out as several reply lines, 200 characters as 159 and 41, and a variable
// split by the cut is not recognised.
constexpr int MESSAGE_PIECE_SIZE = 160;  // a message-file line is read in pieces of 159

// A new variable needs an enumerator here, a row in the table and a case in ExpandVariables.
enum Variable {
  V_TIME, V_DATE, V_UNOW, V_FUP, V_FDOWN, V_FTOT, V_BUP, V_BDOWN, V_BTOT, V_IP, V_TCONM,
  V_TCONS, V_DFREE, V_DISK, V_DIR, V_NAME, V_UALL, V_U24H, V_MAXUSERS, V_MAXANONYMOUS,
  V_RATIOCREDIT, V_RATIOUP, V_RATIODOWN, V_QUOTAUSED, V_QUOTALEFT, V_QUOTAMAX,
};

// Compared in this order, each over its own length: "%dirx" is %dir followed by x.
const struct {
  // The first match wins, so a name that begins with another has to stand before it: timezone
  // listed after time would never be found.
  const char* name;
  Variable variable;
} Variables[] = {
    {"time", V_TIME},         {"date", V_DATE},
    {"unow", V_UNOW},         {"fup", V_FUP},
    {"fdown", V_FDOWN},       {"ftot", V_FTOT},
    {"bup", V_BUP},           {"bdown", V_BDOWN},
    {"btot", V_BTOT},         {"ip", V_IP},
    {"tconm", V_TCONM},       {"tcons", V_TCONS},
    {"dfree", V_DFREE},       {"disk", V_DISK},
    {"dir", V_DIR},           {"name", V_NAME},
    {"uall", V_UALL},         {"u24h", V_U24H},
    {"MaxUsers", V_MAXUSERS}, {"MaxAnonymous", V_MAXANONYMOUS},
    {"RatioCredit", V_RATIOCREDIT}, {"RatioUp", V_RATIOUP},
    {"RatioDown", V_RATIODOWN},     {"QuotaUsed", V_QUOTAUSED},
    {"QuotaLeft", V_QUOTALEFT},     {"QuotaMax", V_QUOTAMAX},
};

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool StartsWithNoCase(const char* text, const char* name) {
  // A text that ends early fails at its terminator, so nothing past it is read.
  for (; *name; ++name, ++text) {
    if (UpperAscii(*text) != UpperAscii(*name)) return false;
  }
  return true;
}

std::string Signed(int64_t value) {
  char text[32];
  FormatSigned(text, sizeof text, value);
  return text;
}

std::string Unsigned(uint64_t value) {
  char text[32];
  FormatUnsigned(text, sizeof text, value);
  return text;
}

// Dates in the C locale, whatever locale the process runs in.
locale_t CLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

std::string LocalTimeText(const char* format) {
  time_t now = platform::ClockTime();
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return std::string();
  char text[100];
  size_t length = strftime_l(text, sizeof text, format, &local, CLocale());
  // strftime_l returns 0 when the result does not fit and leaves the buffer undefined; the
  // explicit length turns that into an empty string.
  return std::string(text, length);
}

}  // namespace

// Builds the expansion in a separate string and copies it back over the text at the end. Inserted
// values are not scanned again, so a '%' in a user name or directory stays literal. The text may
// grow, so its buffer must really hold size bytes; what does not fit is cut silently.
char* RFTPSComInterp::ExpandVariables(char* text, int size) {
  if (size <= 0) return text;
  std::string result;
  const char* c = text;
  while (*c && result.size() < WORK_SIZE - 1) {
    if (*c != '%') {
      result += *c++;
      continue;
    }
    const char* after = c + 1;
    bool matched = false;
    for (const auto& entry : Variables) {
      if (!StartsWithNoCase(after, entry.name)) continue;
      matched = true;
      c = after + strlen(entry.name);
      time_t connected = platform::ClockTime() - ConnectTime;
      // The clock may have been set back since the connection began.
      if (connected < 0) connected = 0;
      switch (entry.variable) {
        case V_TIME: result += LocalTimeText("%H:%M:%S"); break;
        case V_DATE: result += LocalTimeText("%A %d %B, %Y"); break;
        case V_UNOW: result += Signed(NrSessions); break;
        case V_FUP: result += Unsigned(FilesUp); break;
        case V_FDOWN: result += Unsigned(FilesDown); break;
        case V_FTOT: result += Unsigned(static_cast<NativeUInt>(FilesUp + FilesDown)); break;
        case V_BUP: result += Unsigned(BytesUp >> 10); break;
        case V_BDOWN: result += Unsigned(BytesDown >> 10); break;
        // Added before the shift to KB: 1000 bytes each way show 1 here, though %bup and %bdown
        // both show 0.
        case V_BTOT: result += Unsigned((BytesDown + BytesUp) >> 10); break;
        case V_IP:
          if (IPNameKnown) {
            result += IPName;
          } else if (CtrlSocket != nullptr) {
            result += CtrlSocket->GetPeerAddress();
          }
          break;
        case V_TCONM: result += Signed(connected / 60); break;
        case V_TCONS: result += Signed(connected % 60); break;
        case V_DFREE: {
          int64_t bytes = platform::DriveFreeBytes(CurDir);
          // A negative result would turn into a huge number in the unsigned cast.
          result += Unsigned(bytes > 0 ? static_cast<uint64_t>(bytes) >> 10 : 0);
          break;
        }
        case V_DISK: result += UpperAscii(CurDir[0]); break;
        case V_DIR: result += ClientPath(CurDir); break;
        case V_NAME: result += UserName; break;
        case V_UALL: result += Unsigned(static_cast<NativeUInt>(NextSessionNo - 1)); break;
        case V_U24H: {
          int64_t sum = 0;
          for (NativeInt count : HourlyConnections) sum += count;
          result += Signed(sum);
          break;
        }
        case V_MAXUSERS: result += Signed(MaxNrUsers); break;
        case V_MAXANONYMOUS: result += Signed(MaxNrAnonymous); break;
        case V_RATIOCREDIT: {
          float credit = static_cast<float>(Ratios->GetCredit());
          int type = Ratios->GetType();
          // Byte credits are shown in KB, other types unscaled, and the fraction is dropped: 1536
          // bytes give 1.5 and then 1.
          if (type == RATIO_BYTES_PER_SESSION || type == RATIO_BYTES_OVERALL) credit /= 1024.0f;
          char number[400];
          FormatCredit(number, sizeof number, credit);
          if (char* point = strchr(number, '.')) *point = '\0';
          result += number;
          break;
        }
        case V_RATIOUP: result += Unsigned(Ratios->GetRatioUp()); break;
        case V_RATIODOWN: result += Unsigned(Ratios->GetRatioDown()); break;
        case V_QUOTAUSED: result += Unsigned(Quota->GetCurrent() >> 10); break;
        case V_QUOTALEFT: result += Unsigned((Quota->GetMax() - Quota->GetCurrent()) >> 10); break;
        case V_QUOTAMAX: result += Unsigned(Quota->GetMax() >> 10); break;
      }
      // Leaves the table loop; the breaks above only leave the switch.
      break;
    }
    if (matched) continue;
    // Not a variable: the '%' and the character after it stay as written.
    result += '%';
    // The following character is copied unexamined, so %%time comes out unchanged, and a '%' at
    // the end of the text adds nothing more.
    ++c;
    if (*c) result += *c++;
  }
  size_t limit = static_cast<size_t>(size) - 1;
  if (limit > WORK_SIZE - 1) limit = WORK_SIZE - 1;
  // The loop tests the length only before each step, so one inserted value can carry the result
  // beyond the limit.
  if (result.size() > limit) result.resize(limit);
  memcpy(text, result.data(), result.size());
  text[result.size()] = '\0';
  return text;
}

// Returns 1 once the file has been opened, even if it holds no lines; the closing reply is left to
// the caller.
int RFTPSComInterp::SendMesFile(const char* name, const char* code) {
  if (name == nullptr) return 0;
  char path[SESSION_PATH_SIZE];
  strncpy(path, name, sizeof path - 1);
  // strncpy adds no terminator when it cuts.
  path[sizeof path - 1] = '\0';
  // A message file may lie outside the user's home: the operator names it.
  if (!ResolvePath(path, CurDir, Devices::Refused, Confinement::Lifted)) return 0;
  // One inside the home is read as a download would be: no host link there leads a confined
  // user out of it.
  FILE* file = platform::DriveFileOpen(path, "rt", IsInsideHome(path) ? ConfinedHome() : nullptr);
  if (file == nullptr) return 0;
  char piece[MESSAGE_PIECE_SIZE];
  while (fgets(piece, sizeof piece, file) != nullptr) {
    size_t length = strlen(piece);
    if (length > 0 && piece[length - 1] == '\n') piece[length - 1] = '\0';
    char line[WORK_SIZE];
    // The prefix goes in before the expansion and counts towards its 511 characters: with 230- and
    // a full piece, 348 are left for values.
    snprintf(line, sizeof line, "%s-%s", code, piece);
    ExpandVariables(line, sizeof line);
    Reply(line);
  }
  fclose(file);
  return 1;
}
