// The user-tracking window's life: its controls, opening and closing, the tracking switch, the
// notices it gathers and the commands window it owns.
#include "ui/user_info.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdio>

#include "platform/profile.h"
#include "server/ini_keys.h"
#include "session/ftp_session.h"
#include "ui/info_win.h"
#include "ui/list_box.h"
#include "messages/messages.h"
#include "ui/visible_text.h"

namespace {

// Set by the constructor and cleared by the destructor or DeleteInstance. NotifyInstance reaches
// the window only through this pointer.
RFTPUserInfo* Instance = nullptr;

constexpr int TemplateFontPoints = 8;
// The list keeps at most 99 characters of a line.
constexpr NativeInt RowLength = 100;
constexpr UINT_PTR UpdateTimerId = 1;
// Gathered notices are shown five times a second.
constexpr UINT UpdateMilliseconds = 200;
// Posted to itself: closed commands windows are released once their close has returned.
constexpr UINT WM_ReleaseInfoWins = WM_USER + 100;
// Show Commands: the commands window's log holds this many characters.
constexpr int CommandsCapacity = 5000;

// The list's place in dialog units, where the template's frame-only list box lies.
constexpr int ListPlace[4] = {8, 18, 320, 97};

// The widths of these, in the list's font, make the tab stops of the five columns after ID.
const char* const ColumnSamples[] = {"99999999", "99:99:999", "anonymousplus9", "999.999.999.9999",
                                     "Rcv: 99999999999"};

// Eight points in pixels, but at least 11: 96 dots per inch give 10.67, which is raised to 11, and
// 144 give 16. Without a screen 96 is assumed.
RLogFont MakeInfoFont() {
  QScreen* screen = QApplication::primaryScreen();
  const float perPoint = float((screen ? screen->logicalDotsPerInchY() : 96.0) / 72.0);
  float height = 8 * perPoint;
  if (height < 11) height = 11;
  return RLogFont{"Arial", int(height), 500};
}

}  // namespace

RFTPUserInfo::RFTPUserInfo(HWND mainWindow, const char* iniPath, RUserInfoOwner* owner)
    : TDialog(nullptr, "UserInfo"), MainWindow(mainWindow), InfoFont(MakeInfoFont()),
      IniPath(iniPath ? iniPath : ""), Owner(owner) {
  Instance = this;
  SessionIds.reserve(100);
  SetTemplate("User Info", TemplateFontPoints, 40, 40, 336, 191);
  BuildControls();
}

// Tracking goes off before anything is released. The position is saved here only while the window
// still exists; when it was destroyed earlier, EvDestroy has already saved it. Both the open
// commands window and those waiting for release are deleted here, as no later message can do it.
RFTPUserInfo::~RFTPUserInfo() {
  SetTrackingSwitch(0);
  if (Instance == this) Instance = nullptr;
  if (!IsDestroyed() && GetWidget()) SavePosition();
  ReleaseClosedCommandsWindows();
  delete CommandsWindow;
  CommandsWindow = nullptr;
}

RFTPUserInfo* RFTPUserInfo::GetInstance() { return Instance; }

// The pointer is cleared before the delete, so a notice that arrives while the destructor runs,
// for instance during its SendMessage to the main window, finds no instance.
void RFTPUserInfo::DeleteInstance() {
  RFTPUserInfo* instance = Instance;
  Instance = nullptr;
  delete instance;
}

void RFTPUserInfo::NotifyInstance(WPARAM code, LPARAM value) {
  // Between its window's end and its deletion the window's controls are gone.
  if (Instance && !Instance->IsDestroyed() && Instance->GetWidget())
    Instance->TrackNotify(code, value);
}

// Labels with id -1 are never looked up again. The header ids must stay consecutive in column
// order, because PlaceColumns finds header k as IDC_HEADER_ID + k.
void RFTPUserInfo::BuildControls() {
  struct Text {
    int Id;
    TControl::TKind Kind;
    const char* Text;
    int X, Y, Width;
  };
  static const Text texts[] = {
      {IDC_HEADER_ID, TControl::Static, "ID", 10, 8, 40},
      {IDC_HEADER_ID + 1, TControl::Static, "Since", 50, 8, 40},
      {IDC_HEADER_ID + 2, TControl::Static, "User", 90, 8, 40},
      {IDC_HEADER_ID + 3, TControl::Static, "IP", 130, 8, 40},
      {IDC_HEADER_ID + 4, TControl::Static, "Activity", 170, 8, 40},
      {IDC_HEADER_ID + 5, TControl::Static, "File", 210, 8, 40},
      {-1, TControl::RightStatic, "IP-Name:", 8, 121, 40},
      {IDC_IPNAME, TControl::Static, "", 52, 121, 112},
      {-1, TControl::RightStatic, "Time on:", 8, 132, 40},
      {IDC_TIMEON, TControl::Static, "", 52, 132, 112},
      {-1, TControl::RightStatic, "Idle:", 8, 143, 40},
      {IDC_IDLE, TControl::Static, "", 52, 143, 112},
      {-1, TControl::RightStatic, "Upload:", 168, 121, 44},
      {IDC_UPLOAD, TControl::Static, "", 216, 121, 72},
      {-1, TControl::Static, "bytes", 290, 121, 38},
      {-1, TControl::RightStatic, "Download:", 168, 132, 44},
      {IDC_DOWNLOAD, TControl::Static, "", 216, 132, 72},
      {-1, TControl::Static, "bytes", 290, 132, 38},
      {-1, TControl::RightStatic, "Speed:", 168, 143, 44},
      {IDC_SPEED, TControl::Static, "", 216, 143, 72},
      {-1, TControl::Static, "bytes/sec", 290, 143, 38},
  };
  for (const Text& text : texts)
    new TControl(this, text.Id, text.Kind, text.Text, text.X, text.Y, text.Width, 10);
  new TControl(this, IDC_SHOWCOMMANDS, TControl::PushButton, "Show &Commands", 8, 166, 70, 16);
  auto* kill = new TControl(this, IDC_KILLUSER, TControl::PushButton, "&Kill User", 84, 166, 56,
                            16);
  kill->EnableWindow(false);
  new TControl(this, IDOK, TControl::DefPushButton, "OK", 278, 166, 50, 16);
}

// The order matters: the list must be created before PlaceColumns, which reads its widget and line
// height, and PlaceColumns must run before SetTabStops, which takes the stops it computed. The
// timer starts last, when everything FlushUpdates touches is there.
void RFTPUserInfo::SetupWindow() {
  TDialog::SetupWindow();
  if (QWidget* widget = GetWidget()) {
    // A caption with the system menu, minimise and close boxes; no maximise box.
    widget->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    widget->move(DialogUnitsX(40, TemplateFontPoints), DialogUnitsY(40, TemplateFontPoints));
  }
  SessionList = new RListBox(this, DialogUnitsX(ListPlace[0], TemplateFontPoints),
                             DialogUnitsY(ListPlace[1], TemplateFontPoints),
                             DialogUnitsX(ListPlace[2], TemplateFontPoints),
                             DialogUnitsY(ListPlace[3], TemplateFontPoints), IDC_SESSIONLIST);
  SessionList->Create();
  SessionList->SetItemLength(RowLength);
  ClearDetails();
  PlaceColumns();
  SessionList->SetTabStops(NativeInt(TabStops.size()), TabStops.data());
  SessionList->SetFont(&InfoFont);
  RefreshList();
  SetTrackingSwitch(1);
  if (!SessionIds.empty()) SessionList->SelectItem(0);
  RestorePosition();
  SetTimer(GetHandle(), UpdateTimerId, UpdateMilliseconds, nullptr);
  // The list comes after the headers in the Tab order, before the buttons.
  if (QWidget* list = SessionList->GetWidget()) {
    QWidget* first = ControlWithId(IDC_SHOWCOMMANDS)->GetWidget();
    if (first) QWidget::setTabOrder(list, first);
    list->setFocus();
  }
}

// Each stop is the sum of the sample widths so far: widths of 50, 60 and 80 pixels would give
// stops at 50, 110 and 190. The font is built from InfoFont, the one the list gets, so that the
// measured widths fit its text.
void RFTPUserInfo::PlaceColumns() {
  QFont font(QString::fromLatin1(InfoFont.Face));
  font.setPixelSize(InfoFont.PixelHeight);
  font.setWeight(QFont::Medium);
  const QFontMetrics metrics(font);
  TabStops.clear();
  int stop = 0;
  for (const char* sample : ColumnSamples) {
    stop += metrics.horizontalAdvance(QString::fromLatin1(sample));
    TabStops.push_back(stop);
  }
  QWidget* first = ControlWithId(IDC_HEADER_ID)->GetWidget();
  if (!first) return;
  // The headers stand over the columns: the list's text starts a third of a line in.
  const int origin = SessionList->GetWidget()->x() + SessionList->GetLineHeight() / 3 + 2;
  first->move(origin, first->y());
  // The ID header stands at the origin itself, so header k belongs to stop k - 1.
  for (int k = 1; k <= 5; ++k)
    if (QWidget* header = ControlWithId(IDC_HEADER_ID + k)->GetWidget()) {
      header->move(origin + TabStops[size_t(k - 1)], header->y());
      header->update();
    }
}

void RFTPUserInfo::SetTrackingSwitch(int on) {
  // Through the manager as the hub routes it, and directly, so no manager (off line, or deleted
  // before this window) can leave it on or off.
  if (IsWindow(MainWindow)) SendMessage(MainWindow, WM_SessionInfo, SIQ_TRACKING, on);
  RFTPSComInterp::SetTracking(on);
}

LRESULT RFTPUserInfo::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_InfoWinClosed:
      EvInfoWinClosed();
      return 0;
    case WM_ReleaseInfoWins:
      ReleaseClosedCommandsWindows();
      return 0;
    case WM_TIMER:
      if (wParam == UpdateTimerId) FlushUpdates();
      return 0;
    default:
      return TDialog::WindowProc(message, wParam, lParam);
  }
}

// A selection change carries a nonzero code, so the list is handled before the test that lets only
// code 0 through to the buttons. OK and other ids go on to TDialog.
void RFTPUserInfo::EvCommand(UINT id, HWND control, UINT notifyCode) {
  if (id == IDC_SESSIONLIST) {
    if (notifyCode == LBN_SELCHANGE) EvListSelChange();
    return;
  }
  if (notifyCode != 0) return;
  switch (id) {
    case IDC_SHOWCOMMANDS: CmShowCommands(); return;
    case IDC_KILLUSER: CmKillUser(); return;
    default: TDialog::EvCommand(id, control, notifyCode); return;
  }
}

// The main window is told by a posted message, so it acts on the end of this window only after the
// current handler has returned. The position has to be read now, while there is still a rectangle
// to read.
void RFTPUserInfo::EvDestroy() {
  KillTimer(GetHandle(), UpdateTimerId);
  PostMessage(MainWindow, WM_UserInfoClosed, 0, 0);
  SavePosition();
  // No window, no tracking traffic.
  SetTrackingSwitch(0);
}

void RFTPUserInfo::SavePosition() {
  // A minimised window's rectangle is not the place it would be restored to, so the stored
  // position is left as it was.
  if (IsIconic() || !IniPath[0]) return;
  const TRect place = GetWindowRect();
  char text[ini::WindowLength + 1];
  std::snprintf(text, sizeof text, "%d,%d", place.left, place.top);
  if (!WritePrivateProfileString(ini::Global, ini::UserInfoWin, text, IniPath)) {
    char line[700];
    std::snprintf(line, sizeof line, "CANNOT WRITE TO %s! - User Info window position not kept",
                  IniPath);
    SendMessage(MainWindow, WM_LogMessage, LK_SCREEN, reinterpret_cast<LPARAM>(line));
  }
}

void RFTPUserInfo::RestorePosition() {
  char text[ini::WindowLength + 1];
  GetPrivateProfileString(ini::Global, ini::UserInfoWin, "", text, sizeof text, IniPath);
  int left, top;
  char rest;
  // The trailing %c catches leftovers: "40,60" converts two values and is used, while "40,60x"
  // converts three and "40" one. An empty entry converts none, and the window stays where
  // SetupWindow put it.
  if (std::sscanf(text, "%d,%d%c", &left, &top, &rest) == 2) SetWindowPos(left, top);
}

std::string RFTPUserInfo::DetailText(int id) const {
  TControl* control = ControlWithId(id);
  return control ? control->GetText() : std::string();
}

// Setting only a changed text spares a repaint, since the details are refreshed several times a
// second.
void RFTPUserInfo::SetDetail(int id, const std::string& text) {
  TControl* control = ControlWithId(id);
  if (control && control->GetText() != text) control->SetText(text.c_str());
}

// The loop relies on the detail ids being consecutive, from IDC_IPNAME (103) to IDC_SPEED (108).
void RFTPUserInfo::ClearDetails() {
  for (int id = IDC_IPNAME; id <= IDC_SPEED; ++id) SetDetail(id, "");
  ControlWithId(IDC_KILLUSER)->EnableWindow(false);
}

// Rows, bytes and rebuilds are only marked here and drawn by FlushUpdates, and the set merges
// repeated notices for one session into one row update. Times, host name and log lines are handled
// at once. The value is a session number except for TRK_LOGLINE, where it is a text pointer and id
// means nothing.
void RFTPUserInfo::TrackNotify(WPARAM code, LPARAM value) {
  const auto id = RSessionId(value);
  switch (code) {
    case TRK_CONNECT:
    case TRK_DISCONNECT:
      RebuildPending = true;
      return;
    case TRK_STATE:
      RowsPending.insert(id);
      return;
    case TRK_BYTES:
      RowsPending.insert(id);
      // The second test keeps id 0 from matching when no session is tracked.
      if (id == TrackedId && TrackedId) BytesPending = true;
      return;
    case TRK_TIMES:
      if (id == TrackedId && TrackedId) ShowTimes();
      return;
    case TRK_IPNAME:
      if (id == TrackedId && TrackedId) ShowIPName();
      return;
    case TRK_LOGLINE:
      AppendLogLine(reinterpret_cast<const char*>(value));
      return;
    default:
      return;
  }
}

// A pending rebuild comes first because it makes the single row updates needless. Each flag is
// cleared before its work is done, so a request raised during that work is kept and not wiped out.
void RFTPUserInfo::FlushUpdates() {
  if (IsDestroyed()) return;
  if (RebuildPending) {
    RebuildPending = false;
    RowsPending.clear();  // the rebuild formats every row afresh
    UpdateWhole();
  }
  // A row that asks for a rebuild stops the walk; the rebuild covers the rest.
  while (!RowsPending.empty() && !RebuildPending) {
    const RSessionId id = *RowsPending.begin();
    // The id leaves the set before its row is updated, so a notice for the same session raised
    // meanwhile can enter it again.
    RowsPending.erase(RowsPending.begin());
    UpdateRow(id);
  }
  if (RebuildPending) {
    RebuildPending = false;
    RowsPending.clear();
    UpdateWhole();
  }
  if (BytesPending) {
    BytesPending = false;
    ShowBytes();
  }
}

void RFTPUserInfo::EvListSelChange() {
  const NativeInt selected = SessionList ? SessionList->Selected : 0;
  // Selected counts from 1, with 0 for no selection: row 3 is SessionIds[2]. A selection outside
  // the list gives id 0, which means that nothing is tracked.
  const RSessionId id =
      selected > 0 && size_t(selected) <= SessionIds.size() ? SessionIds[size_t(selected - 1)] : 0;
  // Selecting the session already tracked does nothing, so the commands log gets no second heading
  // for it.
  if (id == TrackedId) return;
  TrackedId = id;
  if (id == 0) {
    ClearDetails();
    return;
  }
  ControlWithId(IDC_KILLUSER)->EnableWindow(true);
  if (CommandsWindow) {
    char line[100];
    std::snprintf(line, sizeof line, "************* Now tracking user no. %u *************",
                  unsigned(TrackedId));
    CommandsWindow->GetLog()->AddLine(line);
  }
  // TrackedId must already be set here, because TrackNotify compares the id of each notice with
  // it. A byte notice only marks BytesPending, hence the direct ShowBytes below.
  SendMessage(MainWindow, WM_TrackNotify, TRK_IPNAME, LPARAM(TrackedId));
  SendMessage(MainWindow, WM_TrackNotify, TRK_BYTES, LPARAM(TrackedId));
  SendMessage(MainWindow, WM_TrackNotify, TRK_TIMES, LPARAM(TrackedId));
  // The details are filled at once, not at the next gathered update.
  BytesPending = false;
  ShowBytes();
}

void RFTPUserInfo::AppendLogLine(const char* text) {
  if (!CommandsWindow || !text || !TrackedId) return;
  // "(%06u) text": a number after the first character, then the first ')' and one blank.
  const char* digits = text[0] ? text + 1 : text;
  // The digit test is needed because strtoul would also accept blanks or a sign. It rejects an
  // empty text too, whose first character is the terminator.
  if (*digits < '0' || *digits > '9') return;
  char* end = nullptr;
  const unsigned long number = std::strtoul(digits, &end, 10);
  if (number != TrackedId) return;
  const char* close = std::strchr(text, ')');
  if (!close) return;
  // In "(000012) RETR a" the number is 12 and the text shown is "RETR a". When nothing follows the
  // ')', rest points at the terminator and an empty line is added.
  const char* rest = close[1] ? close + 2 : close + 1;
  CommandsWindow->GetLog()->AddLine(VisibleText(rest).c_str());
}

void RFTPUserInfo::CmShowCommands() {
  if (CommandsWindow) {
    CommandsWindow->Show(SW_RESTORE);
    return;
  }
  const TRect place = GetWindowRect();
  // The commands window gets 65 percent of this window's size, moved 100 pixels right and down: a
  // window from 100 to 700 gives right 490, so the new one runs from 200 to 590.
  const int right = place.left + int((place.right - place.left) * 0.65);
  const int bottom = place.top + int((place.bottom - place.top) * 0.65);
  CommandsWindow = new RInfoWin(this, "FTP Commands/Replies", &InfoFont, place.left + 100,
                                place.top + 100, right + 100, bottom + 100, CommandsCapacity);
  CommandsWindow->Create();
  CommandsWindow->Show(SW_SHOW);
}

// CommandsWindow becomes null at once, so log lines are dropped and Show Commands opens a new
// window even before the old one is deleted.
void RFTPUserInfo::EvInfoWinClosed() {
  if (!CommandsWindow) return;
  ClosedCommandsWindows.push_back(CommandsWindow);
  CommandsWindow = nullptr;
  PostMessage(GetHandle(), WM_ReleaseInfoWins, 0, 0);
}

void RFTPUserInfo::ReleaseClosedCommandsWindows() {
  std::vector<RInfoWin*> closed;
  // Swapping the list out first means that a nested call during a delete finds it empty and cannot
  // delete a window twice.
  closed.swap(ClosedCommandsWindows);
  for (RInfoWin* window : closed) delete window;
}
