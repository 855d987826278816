/*
 * Edits two ordered rule lists, deny and allow, through a single list box. ShowList fills the box
 * from one list and records which in ShowingDeny; the buttons then change only the box, and
 * StoreList copies it back when the other type is chosen or OK is pressed. The evaluation order is
 * read from its radio buttons at OK. Edits set the caller's changed flag, which the constructor
 * clears.
 */
#include "ui/ip_access_dialog.h"

#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/list_box.h"
#include "platform/owl/static.h"
#include "server/ini_keys.h"
#include "ui/option_fields.h"

namespace {

const int kAllowRulesButton = 101;
const int kDenyRulesButton = 102;
const int kRuleEdit = 103;
const int kRuleList = 104;
const int kRemoveButton = 105;
const int kAddButton = 106;
const int kUpButton = 107;
const int kDownButton = 108;
const int kAllowFirstButton = 109;
const int kDenyFirstButton = 110;
// The most characters the edit is read with, as the rule texts the handler keeps.
const UINT kRuleEditSize = 159;

}  // namespace

// The lists and both flags belong to the caller and are written through these pointers, so they
// must outlive the dialog.
RFTPSetupIPAccessDialog::RFTPSetupIPAccessDialog(TWindow* parent, RIPRules* denyRules,
                                                 RIPRules* allowRules, int* denyFirst,
                                                 int* changed)
    : TDialog(parent, "SetupIPAccess"), DenyRules(denyRules), AllowRules(allowRules),
      DenyFirst(denyFirst), Changed(changed) {
  *Changed = 0;
  SetTemplate("Setup IP-Access", 8, 30, 30, 288, 145);
  auto* typeBox = new TGroupBox(this, -1, "Select Rule Type", 6, 4, 98, 38);
  DenyRulesButton = new TRadioButton(this, kDenyRulesButton, "&Deny access rules", 12, 15, 88, 10,
                                     typeBox);
  AllowRulesButton = new TRadioButton(this, kAllowRulesButton, "All&ow access rules", 12, 27, 88,
                                      10, typeBox);
  auto* orderBox = new TGroupBox(this, -1, "Evaluation order", 6, 46, 98, 38);
  DenyFirstButton = new TRadioButton(this, kDenyFirstButton, "Deny rules &first", 12, 57, 88, 10,
                                     orderBox);
  AllowFirstButton = new TRadioButton(this, kAllowFirstButton, "Allow rules f&irst", 12, 69, 88,
                                      10, orderBox);
  new TGroupBox(this, -1, "Access Rules", 108, 4, 174, 114);
  new TStatic(this, -1, "Rul&e", 114, 15, 56, 8);
  RuleEdit = new TEdit(this, kRuleEdit, "", 114, 25, 56, 12, kRuleEditSize, ES_AUTOHSCROLL);
  new TStatic(this, -1, "-->", 174, 15, 36, 8);
  new TButton(this, kAddButton, "&Add", 174, 24, 36, 14);
  new TStatic(this, -1, "<--", 174, 44, 36, 8);
  new TButton(this, kRemoveButton, "&Remove", 174, 53, 36, 14);
  new TStatic(this, -1, "Rule &list", 212, 15, 64, 8);
  RuleList = new TListBox(this, kRuleList, 212, 25, 64, 72, LBS_NOTIFY);
  new TButton(this, kUpButton, "&Up", 212, 100, 30, 14);
  new TButton(this, kDownButton, "Do&wn", 246, 100, 30, 14);
  new TStatic(this, -1, "Info:", 8, 90, 90, 8);
  new TStatic(this, -1, "xxx = exact match", 8, 99, 90, 8);
  new TStatic(this, -1, "xxx-xxx = range", 8, 108, 90, 8);
  new TStatic(this, -1, "* = match any", 8, 117, 90, 8);
  new TButton(this, IDOK, "OK", 84, 126, 50, 14, true);
  new TButton(this, IDCANCEL, "Cancel", 154, 126, 50, 14);
}

void RFTPSetupIPAccessDialog::SetupWindow() {
  TDialog::SetupWindow();
  DenyRulesButton->SetCheck(BF_CHECKED);
  AllowRulesButton->SetCheck(BF_UNCHECKED);
  RuleEdit->Clear();
  // Has to agree with the radio button checked above: CmOk picks the list to store by the button,
  // the type switches by ShowingDeny.
  ShowList(1);
  DenyFirstButton->SetCheck(*DenyFirst ? BF_CHECKED : BF_UNCHECKED);
  AllowFirstButton->SetCheck(*DenyFirst ? BF_UNCHECKED : BF_CHECKED);
}

void RFTPSetupIPAccessDialog::EvCommand(UINT id, HWND control, UINT notifyCode) {
  if (notifyCode == BN_CLICKED) {
    switch (id) {
      case kDenyRulesButton: CmDenyRules(); return;
      case kAllowRulesButton: CmAllowRules(); return;
      case kDenyFirstButton: CmDenyFirst(); return;
      case kAllowFirstButton: CmAllowFirst(); return;
      case kAddButton: CmAdd(); return;
      case kRemoveButton: CmRemove(); return;
      case kUpButton: CmUp(); return;
      case kDownButton: CmDown(); return;
      default: break;
    }
  }
  // OK and Cancel are not in the switch and are left to the base class.
  TDialog::EvCommand(id, control, notifyCode);
}

// Checks length and characters, not the form: "192.168.0.*" and "10-20" pass, and so does "..",
// while a blank or a letter refuses the text.
bool RFTPSetupIPAccessDialog::IsRuleText(const std::string& text) {
  if (text.empty() || text.size() > static_cast<size_t>(ini::RuleLength)) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '*' || c == '-' || c == '.')) return false;
  return true;
}

void RFTPSetupIPAccessDialog::ShowList(int deny) {
  RuleList->ClearList();
  ShowingDeny = deny;
  // Index -1 appends, so the box keeps the order of the rules.
  for (const std::string& rule : *ListOf(deny)) RuleList->InsertString(rule.c_str(), -1);
  // An empty list gets no selection, and the buttons that need a selected rule are switched off
  // with it.
  RuleList->SetSelIndex(RuleList->GetCount() > 0 ? 0 : -1);
  EnableListButtons(RuleList->GetCount() > 0);
}

// Replaces the whole list with what the box holds, so deny must name the type now shown; it has to
// run before ShowList refills the box.
void RFTPSetupIPAccessDialog::StoreList(int deny) {
  RIPRules& rules = *ListOf(deny);
  rules.clear();
  for (int i = 0; i < RuleList->GetCount(); ++i) rules.push_back(RuleList->GetString(i));
}

void RFTPSetupIPAccessDialog::EnableListButtons(bool on) {
  for (int id : {kRemoveButton, kUpButton, kDownButton}) ControlWithId(id)->EnableWindow(on);
}

void RFTPSetupIPAccessDialog::CmAllowRules() {
  // A click on the type already shown must stop here: StoreList(1) would otherwise write the allow
  // rules in the box over the deny list.
  if (!ShowingDeny) return;
  StoreList(1);
  ShowList(0);
  RuleEdit->Clear();
}

void RFTPSetupIPAccessDialog::CmDenyRules() {
  // The same guard for the other direction, as StoreList(0) would put deny rules into the allow
  // list.
  if (ShowingDeny) return;
  StoreList(0);
  ShowList(1);
  RuleEdit->Clear();
}

// Only marks the change; a click on the button already checked counts as one too.
void RFTPSetupIPAccessDialog::CmDenyFirst() { *Changed = 1; }

void RFTPSetupIPAccessDialog::CmAllowFirst() { *Changed = 1; }

void RFTPSetupIPAccessDialog::CmAdd() {
  const std::string text = RuleEdit->GetText();
  if (!IsRuleText(text)) {
    // The refused text is not cleared, so it can be corrected.
    RefuseField(*RuleEdit);
    return;
  }
  RuleEdit->Clear();
  const int selected = RuleList->GetSelIndex();
  // The new rule goes below the selected one: with A selected in A, B, adding N gives A, N, B. N
  // is then selected, so several rules added in a row keep their order. Without a selection it
  // goes to the end.
  const int at = RuleList->InsertString(text.c_str(), selected >= 0 ? selected + 1 : -1);
  RuleList->SetSelIndex(at);
  EnableListButtons(true);
  *Changed = 1;
}

void RFTPSetupIPAccessDialog::CmRemove() {
  const int selected = RuleList->GetSelIndex();
  if (selected < 0) {
    MessageBeep(MB_ICONWARNING);
    return;
  }
  // Read before the deletion, then put into the edit fully selected, so a removed rule can be
  // corrected and added again.
  const std::string text = RuleList->GetString(selected);
  RuleList->DeleteString(selected);
  RuleEdit->SetText(text.c_str());
  RuleEdit->SetSelection(0, -1);
  if (RuleList->GetCount() == 0) EnableListButtons(false);
  RuleEdit->SetFocus();
  *Changed = 1;
}

// Moves the selected rule by step, -1 for up and 1 for down; at either end of the list it only
// beeps.
void RFTPSetupIPAccessDialog::MoveSelected(int step) {
  const int selected = RuleList->GetSelIndex();
  const int target = selected + step;
  // The selection needs its own test: with none, -1 plus a step of 1 gives 0, which looks like a
  // valid target.
  if (selected < 0 || target < 0 || target >= RuleList->GetCount()) {
    MessageBeep(MB_ICONWARNING);
    return;
  }
  const std::string text = RuleList->GetString(selected);
  RuleList->DeleteString(selected);
  // target fits both directions although the deletion shifts the rules: moving A down in A, B, C
  // leaves B, C, and inserting at 1 gives B, A, C.
  RuleList->InsertString(text.c_str(), target);
  RuleList->SetSelIndex(target);
  *Changed = 1;
}

void RFTPSetupIPAccessDialog::CmUp() { MoveSelected(-1); }

void RFTPSetupIPAccessDialog::CmDown() { MoveSelected(1); }

void RFTPSetupIPAccessDialog::CmOk() {
  // Only the list in the box is still to be stored; the other was written back when the type was
  // switched, or was never shown. This comes before the base class ends the dialog.
  StoreList(DenyRulesButton->GetCheck() == BF_CHECKED ? 1 : 0);
  *DenyFirst = DenyFirstButton->GetCheck() == BF_CHECKED ? 1 : 0;
  TDialog::CmOk();
}
