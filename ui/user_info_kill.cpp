// Kill User: the question, the disconnection and the two writes to TARVIX.INI it may add.
#include <cstdio>

#include "messages/security_question.h"
#include "platform/owl/message_box.h"
#include "ui/kill_user.h"
#include "ui/kill_user_dialog.h"
#include "ui/user_info.h"
#include "ui/visible_text.h"

void RFTPUserInfo::CmKillUser() {
  if (!TrackedId) return;
  RSessionInfoStr info;
  if (!AskSession(info, TrackedId)) return;
  // The session this row shows, by its number and object; taken now, before the dialog's loop
  // lets it end.
  const RSessionId id = info.Id;
  RFTPSComInterp* const session = info.Session;

  RKillUserStr transfer{};
  std::snprintf(transfer.Question, sizeof transfer.Question, "\"%s\"?",
                VisibleText(info.User).c_str());
  // Only a logged-in session's name is an account's; the name it typed before its password
  // (USER ALL, say) names nothing the operator may disable.
  std::string section;
  if (info.LoggedIn && IsDisableableUserName(info.User) && Owner)
    section = Owner->AccountSection(info.User, info.LocalIP);
  MessageBeep(MB_ICONQUESTION);
  RKillUserDialog dialog(this, transfer, !section.empty());
  if (dialog.Execute() != IDOK) return;

  if (transfer.RefuseIP) RefuseAddress(info);
  if (transfer.DisableAccount && !section.empty()) DisableAccount(info, section);
  PostMessage(MainWindow, WM_RemoveSession, WPARAM(id), reinterpret_cast<LPARAM>(session));
}

void RFTPUserInfo::RefuseAddress(const RSessionInfoStr& info) {
  if (!IniPath[0] || !AddBounceRule(IniPath, info.PeerIP)) {
    Tell(std::string("CANNOT WRITE TO TARVIX.INI FILE! - The address ") + info.PeerIP +
         " is not refused.");
    return;
  }
  if (Owner) Owner->ReloadIPRules();
  // Asked as the accept path asks it: where the rule cannot refuse, the operator hears so.
  RSecurityQueryStr query{};
  SetQuestioner(query, "", info.LocalIP);
  if (AskSecurityQuestion(MainWindow, query, SQ_IP_ACCESS, info.PeerIP, 1) != 0)
    Tell(std::string("The address ") + info.PeerIP +
         " is still let in: security is switched off, or an Allow rule that is looked at first "
         "lets it in.");
}

void RFTPUserInfo::DisableAccount(const RSessionInfoStr& info, const std::string& section) {
  if (!DisableAccountSection(IniPath, section))
    Tell("CANNOT WRITE TO TARVIX.INI FILE! - The account of " + VisibleText(info.User) +
         " is not disabled.");
}

void RFTPUserInfo::Tell(const std::string& text) {
  MessageBox(GetHandle(), text.c_str(), "Kill User", MB_OK | MB_ICONEXCLAMATION);
}
