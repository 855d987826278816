// The user-tracking window's rows and details: what it asks the manager and how it shows it.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "session/ftp_session.h"
#include "ui/list_box.h"
#include "messages/messages.h"
#include "ui/user_info.h"
#include "ui/visible_text.h"

namespace {

// The BytesPerSec of the last TRK_TIMES handled, whatever session it came from.
int32_t PreviousBytesPerSec = 0;

std::string LowerCase(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string RFTPUserInfo::ShortFileName(const char* file) {
  if (std::strlen(file) <= 3) return file;
  const char* slash = std::strrchr(file, '\\');
  return slash ? slash + 1 : file;
}

std::string RFTPUserInfo::SpeedText(int32_t current, int32_t previous) {
  // Two rates of a fast loopback transfer overflow 32 bits when added.
  const int64_t average = (int64_t(current) + previous) / 2;
  if (average < 0) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, average);
  return text;
}

std::string RFTPUserInfo::FormatLine(const RSessionInfoStr& info) {
  const char* label = nullptr;
  bool connecting = false;
  switch (info.State) {
    case TS_SENDING: label = "Snd:"; break;
    case TS_RECEIVING: label = "Rcv:"; break;
    case TS_LISTING: label = "Dir:"; break;
    case TS_WAIT_RETR: label = "Snd. Connecting", connecting = true; break;
    case TS_WAIT_STOR: label = "Rcv. Connecting", connecting = true; break;
    case TS_WAIT_LIST: label = "Dir. Connecting", connecting = true; break;
    default: break;
  }
  const std::string file = VisibleText(ShortFileName(info.File).c_str());
  char activity[600];
  if (!label)
    std::snprintf(activity, sizeof activity, "None");
  else if (connecting)
    std::snprintf(activity, sizeof activity, "%s\t%s", label, file.c_str());
  else
    std::snprintf(activity, sizeof activity, "%s %" PRId64 "\t%s", label, info.Position,
                  file.c_str());
  const std::string user = VisibleText(LowerCase(info.User).c_str());
  char line[800];
  std::snprintf(line, sizeof line, "%u\t%d:%02d:%02d\t%s\t%s\t%s", unsigned(info.Id),
                int(info.Hour), int(info.Minute), int(info.Second), user.c_str(), info.PeerIP,
                activity);
  return line;
}

bool RFTPUserInfo::AskSession(RSessionInfoStr& info, RSessionId id) {
  info = RSessionInfoStr{};
  info.Id = id;
  info.Found = 0;
  SendMessage(MainWindow, WM_SessionInfo, SIQ_SESSION, reinterpret_cast<LPARAM>(&info));
  return info.Found != 0;
}

void RFTPUserInfo::RefreshList() {
  SessionList->Clear();
  SessionIds.clear();
  RowOfId.clear();
  NativeInt count = 0;
  SendMessage(MainWindow, WM_SessionInfo, SIQ_COUNT, reinterpret_cast<LPARAM>(&count));
  if (count <= 0) return;
  std::vector<RSessionId> ids(static_cast<size_t>(count));
  RSessionListStr list{count, ids.data()};
  SendMessage(MainWindow, WM_SessionInfo, SIQ_IDS, reinterpret_cast<LPARAM>(&list));
  ids.resize(size_t(std::clamp<NativeInt>(list.Count, 0, count)));
  RSessionInfoStr info;
  for (RSessionId id : ids) {
    if (!AskSession(info, id)) continue;
    const NativeInt row = SessionList->AddItem(FormatLine(info).c_str());
    if (row < 0) break;  // the list is full
    RowOfId[id] = row;
    SessionIds.push_back(id);
  }
}

void RFTPUserInfo::UpdateWhole() {
  // The row the tracked session had, or one past the end when it had none.
  auto tracked = RowOfId.find(TrackedId);
  const size_t remembered =
      TrackedId && tracked != RowOfId.end() ? size_t(tracked->second) : SessionIds.size();
  RefreshList();
  if (SessionIds.empty()) {
    SessionList->SelectItem(-1);
    return;
  }
  auto still = RowOfId.find(TrackedId);
  NativeInt row;
  if (TrackedId && still != RowOfId.end()) row = still->second;
  else if (remembered < SessionIds.size()) row = NativeInt(remembered);
  else row = NativeInt(SessionIds.size() - 1);
  SessionList->SelectItem(row);
}

void RFTPUserInfo::UpdateRow(RSessionId id) {
  auto found = RowOfId.find(id);
  RSessionInfoStr info;
  if (found == RowOfId.end() || !AskSession(info, id)) {
    RebuildPending = true;
    return;
  }
  // Compared as the list keeps it (cut to the item length), so a long row is not rewritten on
  // every notice.
  std::string line = FormatLine(info);
  const size_t kept = size_t(SessionList->GetItemLength() - 1);
  if (line.size() > kept) line.resize(kept);
  if (line != SessionList->ItemText(found->second))
    SessionList->ReplaceItem(line.c_str(), found->second);
}

void RFTPUserInfo::ShowTimes() {
  RSessionTimesStr times{};
  times.Id = TrackedId;
  SendMessage(MainWindow, WM_SessionInfo, SIQ_TIMES, reinterpret_cast<LPARAM>(&times));
  if (!times.Found) return;
  char text[64];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(times.IdleHours), int(times.IdleMinutes),
                int(times.IdleSeconds));
  SetDetail(IDC_IDLE, text);
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(times.OnHours), int(times.OnMinutes),
                int(times.OnSeconds));
  SetDetail(IDC_TIMEON, text);
  SetDetail(IDC_SPEED, SpeedText(times.BytesPerSec, PreviousBytesPerSec));
  PreviousBytesPerSec = times.BytesPerSec;
}

void RFTPUserInfo::ShowIPName() {
  RSessionNameStr name{};
  name.Id = TrackedId;
  SendMessage(MainWindow, WM_SessionInfo, SIQ_IPNAME, reinterpret_cast<LPARAM>(&name));
  SetDetail(IDC_IPNAME, name.Found && name.Known ? VisibleText(name.Name) : std::string());
}

void RFTPUserInfo::ShowBytes() {
  if (!TrackedId) return;
  RSessionBytesStr bytes{};
  bytes.Id = TrackedId;
  SendMessage(MainWindow, WM_SessionInfo, SIQ_BYTES, reinterpret_cast<LPARAM>(&bytes));
  if (!bytes.Found) return;
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64, bytes.Received);
  SetDetail(IDC_UPLOAD, text);
  std::snprintf(text, sizeof text, "%" PRIu64, bytes.Sent);
  SetDetail(IDC_DOWNLOAD, text);
}
