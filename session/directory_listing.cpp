// LIST and NLST: a Unix long listing or bare names of one directory or pattern, links first,
// built completely and then sent over the data connection.
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/text_helpers.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "session/dir_list.h"
#include "session/ftp_session.h"
#include "session/links.h"

namespace {

constexpr int LISTING_TARGET_LIMIT = 325;  // a listed link shows at most 324 characters of target
static_assert(DIR_PATTERN_SIZE >= SESSION_PATH_SIZE + 4, "a folder's pattern fits the enumerator");

const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int CurrentLocalYear() {
  time_t now = platform::ClockTime();
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return 0;
  return local.tm_year + 1900;
}

// One line of the long listing. The name goes on unformatted, so a long one is never cut; the
// whole listing grows as it is built and cannot overrun.
void AppendLongLine(std::string& listing, char type, char write, uint64_t size,
                    const char* month, int day, const char* yearOrTime, const std::string& name) {
  char fields[128];
  snprintf(fields, sizeof fields, "%cr%cxr-xr-x  1 User     Group   %10llu %s %2d %5s ", type,
           write, static_cast<unsigned long long>(size), month, day, yearOrTime);
  listing += fields;
  listing += name;
  listing += "\r\n";
}

void AppendEntryLine(std::string& listing, const RDirEntryStr& entry, const std::string& name,
                     int currentYear) {
  char type = (entry.Attributes & DE_DIRECTORY) ? 'd' : (entry.Attributes & DE_SYSTEM) ? 's' : '-';
  char write = (entry.Attributes & DE_READONLY) ? '-' : 'w';
  const char* month =
      entry.WriteMonth >= 1 && entry.WriteMonth <= 12 ? MonthNames[entry.WriteMonth - 1] : "???";
  char yearOrTime[16];
  if (entry.WriteYear == currentYear) {
    snprintf(yearOrTime, sizeof yearOrTime, "%02d:%02d", static_cast<int>(entry.WriteHour),
             static_cast<int>(entry.WriteMinute));
  } else {
    snprintf(yearOrTime, sizeof yearOrTime, " %d", static_cast<int>(entry.WriteYear));
  }
  AppendLongLine(listing, type, write, entry.Size, month, static_cast<int>(entry.WriteDay),
                 yearOrTime, name);
}

#ifdef TARVIX20
// Lets other programs run: a look into the queue that takes nothing out of it.
void YieldToOthers() {
  MSG message;
  PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);
}
#endif

// The path argument in local form, its options taken off. False when the options turned the
// command into the other one, which has then run with the unchanged line.
bool TakeListingPath(RFTPSComInterp& session, char* line, int longForm, char* path,
                     size_t pathSize) {
  strncpy(path, session.Argument(line, 4), pathSize - 1);
  path[pathSize - 1] = '\0';
  TrimLine(path);
  session.ToLocalForm(path);
  if (path[0] != '-') return true;

  size_t wordEnd = 0;
  while (path[wordEnd] && !IsBlank(path[wordEnd])) ++wordEnd;
  bool longOption = false;
  for (size_t i = 0; i < wordEnd; ++i) {
    if (path[i] == 'l' || path[i] == 'L') longOption = true;
  }
  // "NLST -l" is a LIST and "LIST -a" an NLST, each with the unchanged line.
  if (!longForm && longOption) {
    session.CmdList(line);
    return false;
  }
  if (longForm && !longOption) {
    session.CmdNlst(line);
    return false;
  }
  memmove(path, path + wordEnd, strlen(path + wordEnd) + 1);
  TrimLine(path);
  return true;
}

// The directory whose rights decide: the path itself, or the folder of a file or pattern.
std::string ListedDirectory(const char* path, bool directoryListing) {
  std::string directory = path;
  if (!directoryListing) {
    size_t cut = directory.rfind('\\');
    if (cut != std::string::npos) directory.resize(cut);
    if (directory.size() == 2 && directory[1] == ':') directory += '\\';
  }
  return directory;
}

// The links of the folder that match `path`, one line each.
int AppendLinkLines(RFTPSComInterp& session, const char* path, int longForm, std::string& body) {
  int count = 0;
  char name[50];
  char target[LISTING_TARGET_LIMIT];
  for (int found = Links.FindFirst(path, name, target, sizeof target); found;
       found = Links.FindNext(name, target)) {
    count += 1;
    if (longForm) {
      AppendLongLine(body, 'l', 'w', 0, "Mar", 1, " 1996",
                     std::string(name) + " -> " + session.ClientPath(target));
    } else {
      body += name;
      body += "\r\n";
    }
  }
  return count;
}

// The files and folders that match `path`, one line each, names in lower case.
int AppendEntryLines(RFTPSComInterp& session, const char* path, int longForm, std::string& body) {
  int count = 0;
  int currentYear = CurrentLocalYear();
  RDirList entries;
  entries.SetPattern(path);
  entries.SetConfineHome(session.ConfinedHome());
  RDirEntryStr entry;
  while (entries.Next(entry)) {
    if (strcmp(entry.Name, ".") == 0 || strcmp(entry.Name, "..") == 0) continue;
    if (session.HideHidden && (entry.Attributes & DE_HIDDEN)) continue;
    count += 1;
    std::string lower = entry.Name;
    for (char& c : lower) c = LowerAscii(c);
    if (longForm) {
      AppendEntryLine(body, entry, lower, currentYear);
    } else {
      body += lower;
      body += "\r\n";
    }
#ifdef TARVIX20
    YieldToOthers();
#endif
  }
  return count;
}

// The whole text sent: the lines with their total, or what stands for an empty result.
std::string ListingText(const std::string& body, int count, int longForm, bool directoryListing,
                        const std::string& asTyped) {
  if (count == 0) {
    if (directoryListing) return longForm ? "total 0\r\n" : "\r\n";
    return asTyped + " not found\r\n";
  }
  if (longForm && directoryListing) return "total " + std::to_string(count) + "\r\n" + body;
  return body;
}

// Hands the listing to the data connection of the session. False when it could not start (the
// reply has gone).
bool StartListingTransfer(RFTPSComInterp& session, const std::string& listing,
                          const std::string& pattern, int longForm) {
  session.AllocXferBuffer(static_cast<int>(listing.size()));
  if (session.XferBuffer == nullptr) {
    session.ReplyId(longForm ? IDS_LIST_OUT_OF_SOCKETS : IDS_NLST_OUT_OF_SOCKETS);
    return false;
  }
  memcpy(session.XferBuffer, listing.data(), listing.size());
  session.XferSize = static_cast<int>(listing.size());

  if (!session.PasvMode) {
    session.ReplyId(longForm ? IDS_LIST_OPENING_DATA_CONNECTION : IDS_NLST_OPENING_DATA_CONNECTION);
    int code = session.ConnectDataSocket();
    if (code != SE_OK) {
      session.ReplyId(code == SE_NO_BUFFERS
                          ? (longForm ? IDS_LIST_OUT_OF_SOCKETS : IDS_NLST_OUT_OF_SOCKETS)
                          : (longForm ? IDS_LIST_HOST_UNREACHABLE : IDS_NLST_HOST_UNREACHABLE));
      session.FreeXferBuffer();
      return false;
    }
  }
  // The listed directory: a local path, so it fits.
  size_t cut = pattern.rfind('\\');
  snprintf(session.XferFile, sizeof session.XferFile, "%s",
           pattern.substr(0, cut == std::string::npos ? pattern.size() : cut).c_str());
  session.XferState = TS_WAIT_LIST;
  if (session.PasvMode) session.DataConnected(SE_OK);
  return true;
}

// LIST (longForm 1) and NLST (0).
void ListDirectory(RFTPSComInterp& session, char* line, int longForm) {
  if (session.XferState != TS_IDLE) {
    session.ReplyId(longForm ? IDS_LIST_DATA_CONNECTION_IN_USE : IDS_NLST_DATA_CONNECTION_IN_USE);
    return;
  }
  char path[SESSION_PATH_SIZE];
  if (!TakeListingPath(session, line, longForm, path, sizeof path)) return;

  std::string asTyped = path;  // for the not-found text
  if (!session.ResolvePath(path, session.CurDir, Devices::Refused, Confinement::Applied)) {
    // Too long to be a local path: it names nothing.
    StartListingTransfer(session, ListingText("", 0, longForm, false, asTyped), "", longForm);
    return;
  }
  // The pattern may outgrow a local path by the "\*.*" it gets.
  std::string pattern = path;
  size_t last = pattern.rfind('\\');
  if (last != std::string::npos && pattern.compare(last + 1, std::string::npos, "*") == 0) {
    pattern += ".*";
  }

  bool directoryListing = platform::DriveIsDirectory(pattern.c_str(), session.ConfinedHome());
  std::string directory = ListedDirectory(pattern.c_str(), directoryListing);
  if (!session.Ask(SQ_CHANGE_DIR, directory.c_str())) {
    session.ReplyId(longForm ? IDS_LIST_ACCESS_DENIED : IDS_NLST_ACCESS_DENIED);
    return;
  }
  bool listAllowed = session.Ask(SQ_LIST, directory.c_str()) != 0;

  if (directoryListing) {
    if (!pattern.empty() && pattern.back() != '\\') pattern += '\\';
    pattern += "*.*";
  }

  std::string body;
  int count = 0;
  if (listAllowed) {
    count += AppendLinkLines(session, pattern.c_str(), longForm, body);
    count += AppendEntryLines(session, pattern.c_str(), longForm, body);
  }
  StartListingTransfer(session, ListingText(body, count, longForm, directoryListing, asTyped),
                       pattern, longForm);
}

}  // namespace

void RFTPSComInterp::CmdList(char* line) { ListDirectory(*this, line, 1); }

void RFTPSComInterp::CmdNlst(char* line) { ListDirectory(*this, line, 0); }
