// The user and group editor: the fields of one entry, its rules and its store.
#include "ui/user_group_editor.h"

#include <cstdio>
#include <cstring>

#include "platform/owl/button.h"
#include "platform/owl/combo_box.h"
#include "platform/owl/edit.h"
#include "platform/owl/list_box.h"
#include "platform/owl/message_box.h"
#include "platform/owl/static.h"
#include "resources/string_table.h"
#include "server/ini_keys.h"
#include "server/security_text.h"
#include "ui/path_text.h"
#include "ui/user_group_ids.h"
#include "ui/user_group_list.h"
#include "ui/user_group_options.h"

namespace {

void Beep() { MessageBeep(MB_ICONEXCLAMATION); }

// The rule flags' check boxes, in the order of RAccessStr's letters R W M C D L E P.
constexpr int kFlagIds[] = {IDC_RULE_READ,   IDC_RULE_WRITE, IDC_RULE_DELETE, IDC_RULE_MAKE,
                            IDC_RULE_REMOVE, IDC_RULE_LIST_FLAG, IDC_RULE_EXECUTE, IDC_RULE_INHERIT};

// The index counts in the order of kFlagIds, and FlagBoxes and the constructor's flagTexts use it
// too, so all four must change together. It must be 0 to 7. The result is a reference, so
// CmRuleFlag can write through it.
bool& FlagOf(RAccessStr& rule, int index) {
  bool* flags[] = {&rule.Read,   &rule.Write, &rule.Delete,  &rule.Make,
                   &rule.Remove, &rule.List,  &rule.Execute, &rule.Inherit};
  return *flags[index];
}

// The most bytes a field takes (its limit counts the terminator, as a transfer buffer's does).
constexpr UINT kNameField = 160;
constexpr UINT kHomeField = 512;

}  // namespace

// Makes the controls that both modes share, each placed by PlaceOf. Home IPs are offered only for
// users and only when the list holds at least one. No entry list is made here, which is why the
// methods below test EntryList before using it.
RFTPEditUserGroup::RFTPEditUserGroup(TWindow* parent, const char* iniPath, int usersMode,
                                     const char* templateName, RIPHomeList* homes)
    : TDialog(parent, templateName),
      IniPath(iniPath),
      UsersMode(usersMode),
      HasHomeIP(usersMode && homes && homes->GetCount() > 0),
      Wide(security_text::EqualNoCase(templateName, "SetupUserGroup2") != 0),
      HomeIPs(homes),
      Section(iniPath, usersMode != 0) {
  // PlaceOf reads Wide, so it can be called only after the initialisers above have set it; id 0
  // gives the size of the whole dialog.
  const TPlace whole = PlaceOf(0);
  SetTemplate("Setup Users/Groups", 8, 0, 0, whole.Width, whole.Height);
  auto place = [&](int id) { return PlaceOf(id); };
  // The control's id and the id of its place are separate, because most labels are made with -1
  // yet still need a place of their own.
  auto label = [&](int id, int placeId, const char* text) {
    TPlace p = place(placeId);
    return new TStatic(this, id, text, p.X, p.Y, p.Width, p.Height);
  };
  auto edit = [&](int id, UINT limit, DWORD style) {
    TPlace p = place(id);
    return new TEdit(this, id, "", p.X, p.Y, p.Width, p.Height, limit, style | ES_AUTOHSCROLL);
  };
  auto button = [&](int id, const char* text) {
    TPlace p = place(id);
    return new TButton(this, id, text, p.X, p.Y, p.Width, p.Height, id == IDOK);
  };
  TPlace box = place(IDC_SETUP_BOX);
  new TGroupBox(this, -1, "Setup", box.X, box.Y, box.Width, box.Height);
  UserNameLabel = label(IDC_USER_NAME_LABEL, IDC_USER_NAME_LABEL, "User na&me");
  UserName = edit(IDC_USER_NAME, kNameField, 0);
  if (Wide) {
    // Without its combo box the label's mnemonic would reach the next field instead.
    label(-1, IDC_HOME_IP_LABEL, HasHomeIP ? "H&ome IP" : "Home IP");
    TPlace p = place(IDC_HOME_IP);
    // Without homes the row keeps its label but gets no combo box, and the later methods take a
    // null HomeIP to mean that entries carry no home.
    if (HasHomeIP)
      HomeIP = new TComboBox(this, IDC_HOME_IP, p.X, p.Y, p.Width, p.Height,
                             CBS_DROPDOWNLIST | CBS_SORT);
  }
  label(-1, IDC_GROUP_NAME_LABEL, "&Group name");
  GroupName = edit(IDC_GROUP_NAME, kNameField, 0);
  label(-1, IDC_PASSWORD_LABEL, "&Password");
  Password = edit(IDC_PASSWORD, kNameField, ES_PASSWORD);
  label(-1, IDC_HOME_DIR_LABEL, "Home director&y");
  HomeDir = edit(IDC_HOME_DIR, kHomeField, ES_LOWERCASE);
  button(IDC_BROWSE_HOME, "&Browse");

  TPlace rules = place(IDC_RULES_BOX);
  new TGroupBox(this, -1, "File/Directory access rules", rules.X, rules.Y, rules.Width,
                rules.Height);
  TPlace list = place(IDC_RULE_LIST);
  // There is no LBS_SORT here: a row's number is also its index in Rules, and sorting would break
  // that match.
  RuleList = new TListBox(this, IDC_RULE_LIST, list.X, list.Y, list.Width, list.Height,
                          LBS_NOTIFY);
  label(-1, IDC_FILES_LABEL, "Files:");
  label(-1, IDC_DIRECTORIES_LABEL, "Directories:");
  label(-1, IDC_SUBDIRS_LABEL, "Sub-dirs:");
  // The dialog's captions hold fewer letters than it has controls: the files column's flags,
  // reached by Tab from the rule list, go without a mnemonic.
  const char* flagTexts[] = {"Read", "Write", "Delete", "Ma&ke", "Remo&ve", "L&ist", "E&xecute",
                             "In&herit"};
  // Made in the order the operator tabs through them: files, directories, sub-directories.
  const int tabOrder[] = {0, 1, 2, 6, 5, 3, 4, 7};
  // Boxes are made in tab order but stored by flag index: Execute is made fourth and goes to
  // FlagBoxes[6]. tabOrder must name each index from 0 to 7 once, or a null pointer stays behind.
  FlagBoxes.assign(8, nullptr);
  for (int index : tabOrder) {
    TPlace p = place(kFlagIds[index]);
    FlagBoxes[index] =
        new TCheckBox(this, kFlagIds[index], flagTexts[index], p.X, p.Y, p.Width, p.Height);
  }
  button(IDC_ADD_RULE, "&Add");
  button(IDC_EDIT_RULE, "&Edit");
  button(IDC_DELETE_RULE, "De&lete");
  button(IDC_RULE_UP, "&Up");
  button(IDC_RULE_DOWN, "Do&wn");
  button(IDC_MISC, "Mis&c.");
  button(IDC_RATIOS, "U/D &ratios");
  button(IDC_QUOTA, "&Quota");
  button(IDC_NEW, "&New");
  button(IDC_STORE, "&Store");
  button(IDC_DELETE, "&Delete");
  // Nothing has been changed yet, so Restore starts disabled; SetDirty enables it.
  RestoreButton = button(IDC_RESTORE, "Res&tore");
  RestoreButton->EnableWindow(false);
  button(IDOK, "OK");
}

RFTPEditUserGroup::~RFTPEditUserGroup() = default;

// Template SETUPUSERGROUP1, and SETUPUSERGROUP2 with a row for the Home IP and a wider list.
RFTPEditUserGroup::TPlace RFTPEditUserGroup::PlaceOf(int id) const {
  // Positions build on each other from the top down. In the wide form x is 114, fieldRow(3) is 16
  // + 45 + 15 = 76, rulesTop 94, optionsTop 204, setupBottom 222 and bottomRow 228, so the dialog
  // is 350 by 248. In the narrow form x is 94, rulesTop 79 and bottomRow 213, which gives 330 by
  // 233.
  const int listWidth = Wide ? 106 : 86;
  const int x = listWidth + 8;  // left edge of the setup box
  const int row = 15;
  const int homeRow = Wide ? row : 0;
  const int fieldsTop = 16;
  // Row 0 is the user name; the rows after it move down by one when the Home IP row stands
  // between, so the group name is at 46 in the wide form and at 31 in the narrow one.
  auto fieldRow = [&](int n) { return fieldsTop + n * row + (n > 0 ? homeRow : 0); };
  const int rulesTop = fieldRow(3) + 18;
  const int optionsTop = rulesTop + 110;
  const int setupBottom = optionsTop + 18;
  const int bottomRow = setupBottom + 6;
  switch (id) {
    case 0: return {0, 0, x + 236, bottomRow + 20};
    case IDC_ENTRY_BOX: return {4, 4, listWidth, setupBottom - 4};
    case IDC_ENTRY_LIST: return {9, 15, listWidth - 10, setupBottom - 22};
    case IDC_SETUP_BOX: return {x, 4, 232, setupBottom - 4};
    case IDC_USER_NAME_LABEL: return {x + 6, fieldRow(0) + 2, 62, 8};
    case IDC_USER_NAME: return {x + 70, fieldRow(0), 106, 12};
    case IDC_HOME_IP_LABEL: return {x + 6, fieldsTop + row + 2, 62, 8};
    // The height of a drop-down combo box includes its open list, hence 70 and not 12.
    case IDC_HOME_IP: return {x + 70, fieldsTop + row, 106, 70};
    case IDC_GROUP_NAME_LABEL: return {x + 6, fieldRow(1) + 2, 62, 8};
    case IDC_GROUP_NAME: return {x + 70, fieldRow(1), 106, 12};
    case IDC_PASSWORD_LABEL: return {x + 6, fieldRow(2) + 2, 62, 8};
    case IDC_PASSWORD: return {x + 70, fieldRow(2), 106, 12};
    case IDC_HOME_DIR_LABEL: return {x + 6, fieldRow(3) + 2, 62, 8};
    case IDC_HOME_DIR: return {x + 70, fieldRow(3), 112, 12};
    case IDC_BROWSE_HOME: return {x + 186, fieldRow(3), 40, 12};
    case IDC_RULES_BOX: return {x + 6, rulesTop, 220, 104};
    case IDC_RULE_LIST: return {x + 12, rulesTop + 11, 104, 68};
    case IDC_FILES_LABEL: return {x + 120, rulesTop + 11, 44, 8};
    case IDC_RULE_READ: return {x + 120, rulesTop + 21, 50, 10};
    case IDC_RULE_WRITE: return {x + 120, rulesTop + 31, 50, 10};
    case IDC_RULE_DELETE: return {x + 120, rulesTop + 41, 50, 10};
    case IDC_RULE_EXECUTE: return {x + 120, rulesTop + 51, 50, 10};
    case IDC_DIRECTORIES_LABEL: return {x + 170, rulesTop + 11, 52, 8};
    case IDC_RULE_LIST_FLAG: return {x + 170, rulesTop + 21, 50, 10};
    case IDC_RULE_MAKE: return {x + 170, rulesTop + 31, 50, 10};
    case IDC_RULE_REMOVE: return {x + 170, rulesTop + 41, 50, 10};
    case IDC_SUBDIRS_LABEL: return {x + 170, rulesTop + 55, 50, 8};
    case IDC_RULE_INHERIT: return {x + 170, rulesTop + 65, 50, 10};
    case IDC_ADD_RULE: return {x + 12, rulesTop + 84, 38, 14};
    case IDC_EDIT_RULE: return {x + 54, rulesTop + 84, 38, 14};
    case IDC_DELETE_RULE: return {x + 96, rulesTop + 84, 38, 14};
    case IDC_RULE_UP: return {x + 138, rulesTop + 84, 38, 14};
    case IDC_RULE_DOWN: return {x + 180, rulesTop + 84, 38, 14};
    case IDC_MISC: return {x + 12, optionsTop, 56, 14};
    case IDC_RATIOS: return {x + 72, optionsTop, 56, 14};
    case IDC_QUOTA: return {x + 132, optionsTop, 56, 14};
    case IDC_NEW: return {x, bottomRow, 44, 14};
    case IDC_STORE: return {x + 48, bottomRow, 44, 14};
    case IDC_DELETE: return {x + 96, bottomRow, 44, 14};
    case IDC_RESTORE: return {x + 144, bottomRow, 44, 14};
    case IDOK: return {x + 192, bottomRow, 40, 14};
    default: return {0, 0, 0, 0};
  }
}

void RFTPEditUserGroup::SetupWindow() {
  TDialog::SetupWindow();
  // In group mode the group name field holds the entry's own name, so the user name has no use.
  if (!UsersMode) {
    UserNameLabel->EnableWindow(false);
    UserName->EnableWindow(false);
  }
  LoadEntry();
}

// Sorts notifications into changes that mark the entry dirty, rule list events and button clicks;
// whatever matches none of these, OK and Cancel among them, goes to TDialog.
void RFTPEditUserGroup::EvCommand(UINT id, HWND control, UINT notifyCode) {
  if (notifyCode == EN_CHANGE &&
      (id == IDC_USER_NAME || id == IDC_GROUP_NAME || id == IDC_PASSWORD || id == IDC_HOME_DIR)) {
    SetDirty();
    return;
  }
  if (id == IDC_PASSWORD && notifyCode == EN_SETFOCUS) {
    // Typing replaces the marker of the stored hash instead of adding to it.
    Password->SetSelection(0, -1);
    return;
  }
  if (id == IDC_HOME_IP && HomeIP && notifyCode == CBN_SELCHANGE) {
    SetDirty();
    return;
  }
  if (id == IDC_RULE_LIST) {
    if (notifyCode == LBN_SELCHANGE) ShowRuleFlags();
    if (notifyCode == LBN_DBLCLK) CmEditRule();
    return;
  }
  if (notifyCode == BN_CLICKED) {
    switch (id) {
      case IDC_MISC: CmMisc(); return;
      case IDC_RATIOS: CmRatios(); return;
      case IDC_QUOTA: CmQuota(); return;
      case IDC_ADD_RULE: CmAddRule(); return;
      case IDC_EDIT_RULE: CmEditRule(); return;
      case IDC_DELETE_RULE: CmDeleteRule(); return;
      case IDC_RULE_UP: CmRuleUp(); return;
      case IDC_RULE_DOWN: CmRuleDown(); return;
      case IDC_NEW: CmNew(); return;
      case IDC_STORE: CmStore(); return;
      case IDC_DELETE: CmDelete(); return;
      case IDC_RESTORE: CmRestore(); return;
      case IDC_BROWSE_HOME: CmBrowseHome(); return;
      default: break;
    }
    // The flag boxes share one handler, which finds the flag again from the id.
    for (int flagId : kFlagIds) {
      if (id == static_cast<UINT>(flagId)) {
        CmRuleFlag(id);
        return;
      }
    }
  }
  TDialog::EvCommand(id, control, notifyCode);
}

// Dirty is what lets StoreEntry write at all, so a change that does not pass through here,
// directly or by way of EvCommand, is not stored.
void RFTPEditUserGroup::SetDirty() {
  Dirty = 1;
  RestoreButton->EnableWindow(true);
}

void RFTPEditUserGroup::ClearDirty() {
  Dirty = 0;
  RestoreButton->EnableWindow(false);
}

// Rebuilds the choices from the homes list, each in square brackets as in the entry lines, and
// adds the choice for all homes. Clearing first also drops any extra text that LoadEntry added for
// an earlier entry. The box is left with no choice made.
void RFTPEditUserGroup::FillHomeIPs() {
  if (!HomeIP) return;
  HomeIP->ClearList();
  RIPHomeStr home;
  for (NativeInt more = HomeIPs->First(home); more; more = HomeIPs->Next(home))
    HomeIP->AddString((std::string("[") + home.IPText + "]").c_str());
  HomeIP->AddString(AllIPHomes);
  HomeIP->SetText("");
}

// Shows the entry selected in the list, or clears the fields when there is none. The line is split
// into home and name, the home's number is added to the name to form the section name, and the
// values loaded from that section fill the fields, Options and Rules.
void RFTPEditUserGroup::LoadEntry() {
  const int selected = EntryList ? EntryList->GetSelIndex() : LB_ERR;
  const std::string line = selected >= 0 ? EntryList->GetString(selected) : std::string();
  if (line.empty()) {
    ClearEntry();
    return;
  }
  FillHomeIPs();
  std::string homeText, name = line;
  if (HomeIP) {
    SplitEntryLine(line, homeText, name);
    if (homeText.empty()) {
      HomeIP->SetText(AllIPHomes);
    } else {
      // A drop-down list box can show only text that is among its items, so a home marked with '?'
      // is added before it is chosen.
      if (homeText.size() > 1 && homeText[1] == '?') HomeIP->AddString(homeText.c_str());
      HomeIP->SetText(homeText.c_str());
    }
  }
  if (UsersMode) {
    UserName->SetText(name.c_str());
  } else {
    UserName->SetText("");
    GroupName->SetText(name.c_str());
  }
  int homeNr = 0;
  // For the name bob and home number 2 the section loaded is the user prefix followed by bob@2; if
  // HomeOfText finds no home, it is the prefix and the plain name.
  if (HomeIP && HomeOfText(HomeIP->GetText(), *HomeIPs, homeNr))
    name += "@" + std::to_string(homeNr);
  const RUserGroupValues values =
      Section.Load((UsersMode ? ini::UserPrefix : ini::GroupPrefix) + name);
  if (UsersMode) GroupName->SetText(values.Group.c_str());
  Password->SetText(values.Password.c_str());
  HomeDir->SetText(values.HomeDir.c_str());
  // Options keeps all the values, including those without a field here, so that FieldValues can
  // write them back unchanged.
  Options = values;
  Rules = values.Rules;
  RuleList->ClearList();
  for (const RAccessStr& rule : Rules) RuleList->AddString(rule.Path.c_str());
  if (!Rules.empty()) RuleList->SetSelIndex(0);
  ShowRuleFlags();
  LoadedLine = line;
  // This comes last because setting the fields above can raise EN_CHANGE, which EvCommand turns
  // into SetDirty.
  ClearDirty();
}

// Empties the fields and also the state behind them, so that nothing of the previous entry, such
// as its options or rules, can be stored under the next name.
void RFTPEditUserGroup::ClearEntry() {
  Section.Clear();
  UserName->SetText("");
  GroupName->SetText("");
  Password->SetText("");
  HomeDir->SetText("");
  RuleList->ClearList();
  Rules.clear();
  for (TCheckBox* box : FlagBoxes) box->SetCheck(BF_UNCHECKED);
  if (HomeIP) HomeIP->SetText("");
  Options = RUserGroupValues();
  LoadedLine.clear();
  ClearDirty();
}

// Works out three names from the fields: the entry's own, its line in the list and its ini
// section. User bob with home number 2 gives the home's text, a blank and bob as the line, and the
// user prefix with bob@2 as the section. It must agree with LoadEntry, or a stored entry would not
// be found again. An empty name returns false and leaves line and section untouched.
bool RFTPEditUserGroup::EntryNames(bool rewriteNames, std::string& name, std::string& line,
                                   std::string& section) {
  name = TrimmedText(UsersMode ? UserName->GetText() : GroupName->GetText());
  if (name.empty()) return false;
  // StoreEntry asks for this so that the two special names are stored in one spelling however they
  // were typed; CmDelete does not, and so leaves the group field alone.
  if (rewriteNames && UsersMode) {
    if (security_text::EqualNoCase(name.c_str(), "anonymous")) {
      name = ini::AnonymousName;
      GroupName->SetText("");
    } else if (security_text::EqualNoCase(name.c_str(), "all")) {
      name = ini::AllName;
    }
  }
  line = name;
  std::string sectionName = name;
  int homeNr = 0;
  if (HomeIP && HomeOfText(HomeIP->GetText(), *HomeIPs, homeNr)) {
    line = TrimmedText(HomeIP->GetText()) + " " + name;
    sectionName += "@" + std::to_string(homeNr);
  }
  section = (UsersMode ? ini::UserPrefix : ini::GroupPrefix) + sectionName;
  return true;
}

// Starts from Options, so that what the sub-dialogs changed is included, and then lays the visible
// fields and the rules over it.
RUserGroupValues RFTPEditUserGroup::FieldValues() {
  RUserGroupValues values = Options;
  values.Group = UsersMode ? GroupName->GetText() : std::string();
  values.Password = Password->GetText();
  values.HomeDir = TrimmedText(HomeDir->GetText());
  // A folder's final backslash goes, except a drive's root's.
  if (values.HomeDir.size() > 3 && values.HomeDir.back() == '\\') {
    values.HomeDir.pop_back();
    HomeDir->SetText(values.HomeDir.c_str());
  }
  values.Rules = Rules;
  return values;
}

// Returns 1 only when the entry was written. On 0, Held tells the callers whether the operator has
// already answered or seen a message box; if not, CmStore and CmNew beep. In each case of 0, Dirty
// stays as it was, so a changed entry can be stored again.
int RFTPEditUserGroup::StoreEntry() {
  Held = false;
  std::string name, line, section;
  if (!Dirty || !EntryNames(true, name, line, section) || !IsStorableName(name)) return 0;
  // Looked up before the write, since the answer decides both the question below and whether the
  // list needs a new line.
  const bool exists = EntryList && EntryList->FindExactString(line.c_str(), -1) >= 0;
  // Another entry of that name would be replaced by these fields: only when the operator says so.
  if (exists && !security_text::EqualNoCase(line.c_str(), LoadedLine.c_str())) {
    if (StringMessageBox(GetModule(), GetHandle(),
                         UsersMode ? IDS_BOX_REPLACE_USER : IDS_BOX_REPLACE_GROUP,
                         MB_YESNO | MB_ICONQUESTION, line.c_str()) != IDYES) {
      Held = true;
      return 0;
    }
  }
  switch (Section.Store(section, name, FieldValues())) {
    case RUserGroupSection::Stored: break;
    case RUserGroupSection::WriteFailed: {
      Held = true;
      StringMessageBox(GetModule(), GetHandle(),
                       UsersMode ? IDS_BOX_CANNOT_STORE_USER : IDS_BOX_CANNOT_STORE_GROUP,
                       MB_OK | MB_ICONEXCLAMATION, line.c_str(), IniPath);
      return 0;
    }
    case RUserGroupSection::HashRefused: {
      Held = true;
      StringMessageBox(GetModule(), GetHandle(), IDS_BOX_CANNOT_ENCRYPT, MB_OK | MB_ICONEXCLAMATION,
                       line.c_str());
      return 0;
    }
  }
  // The line is added only after the write succeeded, and the index AddString returns is used
  // because the new line need not be the last. An entry stored under a changed name gets a line of
  // its own; the old line stays.
  if (!exists && EntryList) EntryList->SetSelIndex(EntryList->AddString(line.c_str()));
  // From now on this is the loaded entry, so storing it again does not ask about replacing it.
  LoadedLine = line;
  ClearDirty();
  return 1;
}

void RFTPEditUserGroup::CmStore() {
  if (!StoreEntry() && !Held) Beep();
}

void RFTPEditUserGroup::CmNew() {
  char name[50] = "";
  // The name is asked for first, so cancelling leaves the current entry and its changes as they
  // were.
  if (!RunNewName(this, name, sizeof name)) return;
  StoreEntry();
  // The order matters: ClearEntry resets Dirty, and it is the EN_CHANGE from setting the name
  // afterwards that sets it again. Without that the second StoreEntry would return 0 and only
  // beep.
  ClearEntry();
  (UsersMode ? UserName : GroupName)->SetText(name);
  FillHomeIPs();
  if (!StoreEntry() && !Held) Beep();
}

// Deletes the entry named by the fields, which need not be the one selected in the list. The name
// must match a line there, and the operator must confirm.
void RFTPEditUserGroup::CmDelete() {
  std::string name, line, section;
  if (!EntryNames(false, name, line, section)) {
    Beep();
    return;
  }
  // Without an entry list the index is LB_ERR, which is negative, so the code past the next check
  // can use EntryList freely.
  const int index = EntryList ? EntryList->FindExactString(line.c_str(), -1) : LB_ERR;
  if (index < 0) {
    Beep();
    return;
  }
  if (StringMessageBox(GetModule(), GetHandle(),
                       UsersMode ? IDS_BOX_DELETE_USER : IDS_BOX_DELETE_GROUP,
                       MB_OKCANCEL | MB_ICONQUESTION, line.c_str()) != IDOK)
    return;
  // The line goes only with its section.
  if (!Section.Delete(section)) {
    StringMessageBox(GetModule(), GetHandle(),
                     UsersMode ? IDS_BOX_CANNOT_DELETE_USER : IDS_BOX_CANNOT_DELETE_GROUP,
                     MB_OK | MB_ICONEXCLAMATION, line.c_str(), IniPath);
    return;
  }
  const int left = EntryList->DeleteString(index);
  // Selects the line that moved into the gap, or the new last one: of three lines, deleting index
  // 0 selects 0 and deleting index 2 selects 1. With none left, LoadEntry finds no selection and
  // clears the fields.
  if (left > 0) EntryList->SetSelIndex(index < left ? index : left - 1);
  LoadEntry();
}

void RFTPEditUserGroup::CmBrowseHome() {
  char path[512];
  security_text::CopyText(path, sizeof path, HomeDir->GetText().c_str());
  if (!RunBrowsePath(this, path, sizeof path)) return;
  HomeDir->SetText(path);
  SetDirty();
}

// Like the two methods after it, this changes only Options in memory; the ini file is written when
// StoreEntry runs.
void RFTPEditUserGroup::CmMisc() {
  if (RunMiscellaneous(this, Options)) SetDirty();
}

void RFTPEditUserGroup::CmRatios() {
  if (RunRatios(this, Options)) SetDirty();
}

void RFTPEditUserGroup::CmQuota() {
  if (RunQuota(this, Options)) SetDirty();
}

// Gives -1 both for no selection and for a row without a rule, so callers can index Rules with any
// result that is not negative.
int RFTPEditUserGroup::SelectedRule() const {
  const int index = RuleList->GetSelIndex();
  return index >= 0 && index < static_cast<int>(Rules.size()) ? index : -1;
}

// Must follow each change of selection made in code, as the methods below do. With no rule
// selected all eight boxes are cleared.
void RFTPEditUserGroup::ShowRuleFlags() {
  const int index = SelectedRule();
  for (int i = 0; i < 8; ++i) {
    const bool set = index >= 0 && FlagOf(Rules[static_cast<size_t>(index)], i);
    FlagBoxes[static_cast<size_t>(i)]->SetCheck(set ? BF_CHECKED : BF_UNCHECKED);
  }
}

// Puts the new rule before the selected one, or at the end when none is selected: with row 1 of
// three selected, the new rule becomes row 1 and the old one row 2. It starts with read, list and
// inherit on.
void RFTPEditUserGroup::CmAddRule() {
  char path[512] = "";
  if (!RunRulePath(this, path, 511)) return;
  const std::string trimmed = TrimmedText(path);
  if (trimmed.empty()) return;
  RAccessStr rule;
  rule.Path = trimmed;
  rule.Read = rule.List = rule.Inherit = true;
  int index = SelectedRule();
  if (index < 0) index = static_cast<int>(Rules.size());
  Rules.insert(Rules.begin() + index, rule);
  // The same index goes to Rules and to the list box, which keeps their rows matched.
  RuleList->InsertString(trimmed.c_str(), index);
  RuleList->SetSelIndex(index);
  ShowRuleFlags();
  SetDirty();
}

void RFTPEditUserGroup::CmEditRule() {
  const int index = SelectedRule();
  if (index < 0) {
    Beep();
    SetDirty();
    return;
  }
  char path[512];
  security_text::CopyText(path, sizeof path, Rules[static_cast<size_t>(index)].Path.c_str());
  if (RunRulePath(this, path, 511)) {
    const std::string trimmed = TrimmedText(path);
    if (trimmed.empty()) {
      Beep();
      return;
    }
    Rules[static_cast<size_t>(index)].Path = trimmed;
    // A list box cannot change a row's text in place, so the row is deleted and inserted again.
    // That loses the selection, which is then set anew. The rule's flags are not touched.
    RuleList->DeleteString(index);
    RuleList->InsertString(trimmed.c_str(), index);
    RuleList->SetSelIndex(index);
  }
  SetDirty();
}

void RFTPEditUserGroup::CmDeleteRule() {
  const int index = SelectedRule();
  if (index < 0) {
    Beep();
    return;
  }
  Rules.erase(Rules.begin() + index);
  RuleList->DeleteString(index);
  // The selection moves to the rule above, so deleting row 2 selects row 1; deleting row 0 selects
  // the rule that takes its place.
  if (!Rules.empty()) RuleList->SetSelIndex(index > 0 ? index - 1 : 0);
  ShowRuleFlags();
  SetDirty();
}

// Swaps the rules first and then rewrites both rows from them: with A and B the list goes from A B
// to B B and then to B A. Both indexes must be valid. The selection is lost, so the callers set it
// again on the rule that moved.
void RFTPEditUserGroup::SwapRules(int first, int second) {
  std::swap(Rules[static_cast<size_t>(first)], Rules[static_cast<size_t>(second)]);
  for (int index : {first, second}) {
    RuleList->DeleteString(index);
    RuleList->InsertString(Rules[static_cast<size_t>(index)].Path.c_str(), index);
  }
}

void RFTPEditUserGroup::CmRuleUp() {
  const int index = SelectedRule();
  // Covers both no selection, which is -1, and the first row, which cannot go higher.
  if (index <= 0) {
    Beep();
    return;
  }
  SwapRules(index - 1, index);
  RuleList->SetSelIndex(index - 1);
  ShowRuleFlags();
  SetDirty();
}

void RFTPEditUserGroup::CmRuleDown() {
  const int index = SelectedRule();
  // The last row has no neighbour below to swap with: of three rules, index 2 gives 3 >= 3 and
  // beeps.
  if (index < 0 || index + 1 >= static_cast<int>(Rules.size())) {
    Beep();
    return;
  }
  SwapRules(index, index + 1);
  RuleList->SetSelIndex(index + 1);
  ShowRuleFlags();
  SetDirty();
}

void RFTPEditUserGroup::CmRuleFlag(UINT id) {
  const int index = SelectedRule();
  for (int i = 0; i < 8; ++i) {
    if (kFlagIds[i] != static_cast<int>(id)) continue;
    // The flag is copied from the box as it stands after the click, into the selected rule in
    // memory; StoreEntry writes it later with the other rules.
    if (index >= 0)
      FlagOf(Rules[static_cast<size_t>(index)], i) =
          FlagBoxes[static_cast<size_t>(i)]->GetCheck() == BF_CHECKED;
  }
  SetDirty();
}
