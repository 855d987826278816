// The reply path: every reply is logged, queued and handed to the control socket one line at a
// time, the next only after the socket has sent the previous one. Also the greeting and the
// sign-off lines.
#include <cstdio>

#include "session/ftp_session.h"

void RFTPSComInterp::Reply(const char* text) {
  LogSession(LK_REPLY, "%s", text);
  Replies.Add(std::string(text));
  SendNextReply();
}

void RFTPSComInterp::SendNextReply() {
  std::string head;
  if (!Replies.First(head)) {
    // A closing session is freed only after its last reply has gone out: a close while the
    // socket still sends the line would drop it.
    if (LoginState == SS_CLOSING && XferState == TS_IDLE) {
      if (CtrlSocket && CtrlSocket->Sending) return;
      if (CtrlSocket) CtrlSocket->Close();
      RequestRemoval();
    }
    return;
  }
  if (!CtrlSocket) return;
  int code = CtrlSocket->SendLine(head.c_str());
  if (code == SE_OK || code == SE_TRUNCATED) {
    Replies.RemoveAt(0);
    if (CommandsHeld && Replies.GetCount() < REPLY_BACKLOG_LIMIT) {
      CommandsHeld = 0;
      PostReadNotice(CtrlSocket->Id);
    }
  } else if (code != SE_BUSY) {
    RequestRemoval();
  }
}

void RFTPSComInterp::SendGreeting() {
  char line[SESSION_TEXT_SIZE];
  NativeUInt count = SignOnLines ? SignOnLines->GetCount() : 0;
  std::snprintf(line, sizeof line, "220%c%s", count ? '-' : ' ',
                "Tarvix FTP-Server v2.1 for WinSock ready...");
  Reply(line);
  for (NativeUInt index = 0; index < count; ++index) {
    char* text = nullptr;
    if (!SignOnLines->GetAt(text, index) || !text) continue;
    std::snprintf(line, sizeof line, "220%c%s", index + 1 < count ? '-' : ' ', text);
    ExpandVariables(line, sizeof line);
    Reply(line);
  }
}

void RFTPSComInterp::SendSignOff() {
  NativeUInt count = SignOffLines ? SignOffLines->GetCount() : 0;
  if (count == 0) {
    ReplyId(IDS_GOODBYE);
    return;
  }
  char line[SESSION_TEXT_SIZE];
  for (NativeUInt index = 0; index < count; ++index) {
    char* text = nullptr;
    if (!SignOffLines->GetAt(text, index) || !text) continue;
    std::snprintf(line, sizeof line, "221%c%s", index + 1 < count ? '-' : ' ', text);
    ExpandVariables(line, sizeof line);
    Reply(line);
  }
}
