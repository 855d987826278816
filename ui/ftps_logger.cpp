#include "ui/ftps_logger.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "foundation/text_helpers.h"
#include "messages/messages.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "resources/string_table.h"
#include "ui/log_mask.h"

namespace {

void CopyText(char* target, size_t size, const char* text) {
  std::snprintf(target, size, "%s", text ? text : "");
}

FILE* Echo = nullptr;

// Control bytes from clients are shown escaped; a CR LF pair is kept, since only the program's
// own texts (the two-line 421 replies) hold one.
std::string Escaped(const char* text) {
  std::string escaped;
  std::string rest = text ? text : "";
  for (size_t end; (end = rest.find("\r\n")) != std::string::npos; rest.erase(0, end + 2))
    escaped += EscapeControlBytes(rest.substr(0, end).c_str()) + "\r\n";
  return escaped + EscapeControlBytes(rest.c_str());
}

}  // namespace

void RFTPSLogger::SetEcho(FILE* stream) { Echo = stream; }

void RFTPSLogger::ShowLine(const char* line) {
  AddLine(line);
  if (!Echo) return;
  // The one thread never waits for a reader of the echo: a line that does not fit now is left
  // out (a pipe that polls writable takes a short line whole).
  int fd = fileno(Echo);
  pollfd ready{fd, POLLOUT, 0};
  if (::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLOUT)) return;
  std::string text = std::string(line) + "\n";
  (void)!::write(fd, text.data(), text.size());
}

RFTPSLogger::RFTPSLogger(TWindow* parent, int id, const char* logFile, int mask)
    : RLogger(parent, id, 15000), Owner(parent), Mask(mask) {
  CopyText(LogFile, sizeof LogFile, logFile);
}

int RFTPSLogger::LevelOf(int kind) {
  switch (kind) {
    case LK_SYSTEM: return 1;
    case LK_COMMAND: return 2;
    case LK_GET: return 3;
    case LK_PUT: return 4;
    case LK_SECURITY:
    case LK_IPNAME: return 5;
    case LK_REPLY: return 6;
    case LK_TRACE: return 7;
    default: return 0;
  }
}

int RFTPSLogger::FilterBitOf(int kind) {
  switch (kind) {
    case LK_SYSTEM: return LM_SYSTEMMES;
    case LK_SECURITY: return LM_SECURITYMES;
    case LK_COMMAND: return LM_FTPCOMMANDS;
    case LK_REPLY: return LM_FTPREPLIES;
    case LK_IPNAME: return LM_IPNAMES;
    case LK_PUT: return LM_PUTS;
    case LK_GET: return LM_GETS;
    case LK_TRACE: return LM_DIRTYDETAILS;
    default: return 0;
  }
}

void RFTPSLogger::FormatTime(time_t when, char* buffer, int size) {
  // The C locale whatever Qt has set: weekday and month names stay English.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  struct tm local;
  localtime_r(&when, &local);
  if (strftime_l(buffer, size, "%a %d%b%y %X", &local, cLocale) == 0 && size > 0) buffer[0] = 0;
}

void RFTPSLogger::Log(WPARAM kind, LPARAM value) {
  if (kind == LK_SETMASK) {
    Mask = static_cast<int>(value);
    return;
  }
  if (kind == LK_SETFILE) {
    CopyText(LogFile, sizeof LogFile, reinterpret_cast<const char*>(value));
    return;
  }
  const std::string shown = Escaped(reinterpret_cast<const char*>(value));
  const char* text = shown.c_str();
  switch (kind) {
    case LK_SCREEN:
      ShowLine(text);
      return;
    case LK_COMMAND:
    case LK_REPLY:
      // The tracking window shows every command and reply of its session, whatever the mask.
      if (TWindow* frame = Owner->GetParentObject())
        SendMessage(frame->GetHandle(), WM_TrackNotify, TRK_LOGLINE,
                    reinterpret_cast<LPARAM>(text));
      break;
    default:
      break;
  }
  int bit = FilterBitOf(static_cast<int>(kind));
  if (bit && !(Mask & 0xFF & bit)) return;

  char stamp[160];
  FormatTime(platform::ClockTime(), stamp, sizeof stamp);
  char line[612];
  std::snprintf(line, sizeof line, "[%d] %s - %s", LevelOf(static_cast<int>(kind)), stamp, text);
  ShowLine(line);

  if (LogFile[0]) {
    // Made for the operator alone: it holds every command, client addresses and e-mail addresses.
    FILE* file = platform::DriveFileOpen(LogFile, "ab", nullptr, platform::OWNER_ONLY_MODE);
    bool written = false;
    if (file) {
      // The file keeps the CR LF line ends of text mode.
      written = std::fprintf(file, "%s\r\n", line) > 0;
      if (std::fclose(file) != 0) written = false;
    }
    if (!written) {
      char message[800];
      FormatString(message, sizeof message, IDS_LOG_CANNOT_WRITE_LOGFILE, LogFile);
      ShowLine(message);
    }
  }
}
