// RFTPSetupIPAccessDialog: Setup > IP-Access...'s dialog over the handler's two rule lists and
// evaluation order. One list is shown at a time, in rule order; the operator adds, removes and
// moves rules. Every edit sets *changed; switching the shown list does not. A rule is taken
// only when it holds nothing but digits, "*", "-" and "." and fits the key the server reads
// (ini::RuleLength characters); a refused action beeps.
#pragma once

#include <string>
#include <vector>

#include "platform/owl/dialog.h"

class TEdit;
class TListBox;
class TRadioButton;

using RIPRules = std::vector<std::string>;

class RFTPSetupIPAccessDialog : public TDialog {
 public:
  RFTPSetupIPAccessDialog(TWindow* parent, RIPRules* denyRules, RIPRules* allowRules,
                          int* denyFirst, int* changed);

  void SetupWindow() override;
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;
  void CmOk() override;

  TEdit* GetRuleEdit() const { return RuleEdit; }
  TListBox* GetRuleList() const { return RuleList; }
  int IsShowingDeny() const { return ShowingDeny; }

  // Whether the text may be a rule: not empty, at most the server's rule length, and only
  // digits, "*", "-" and ".".
  static bool IsRuleText(const std::string& text);

  void CmDenyRules();
  void CmAllowRules();
  void CmDenyFirst();
  void CmAllowFirst();
  void CmAdd();
  void CmRemove();
  void CmUp();
  void CmDown();

 private:
  void ShowList(int deny);
  void StoreList(int deny);
  void EnableListButtons(bool on);
  // Moves the selected line by one (-1 up, +1 down), or beeps at the end.
  void MoveSelected(int step);
  RIPRules* ListOf(int deny) const { return deny ? DenyRules : AllowRules; }

  RIPRules* DenyRules;
  RIPRules* AllowRules;
  int* DenyFirst;
  int* Changed;
  int ShowingDeny = 1;
  TRadioButton* DenyRulesButton;
  TRadioButton* AllowRulesButton;
  TRadioButton* DenyFirstButton;
  TRadioButton* AllowFirstButton;
  TEdit* RuleEdit;
  TListBox* RuleList;
};
