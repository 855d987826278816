// Helpers every handler of the session uses: log lines, access questions,
// argument parsing and the one removal request.
#include <cstdarg>
#include <cstring>

#include "messages/security_question.h"
#include "session/ftp_session.h"

void RFTPSComInterp::LogText(int kind, const char* text) {
  if (!IsWindow(HWndMain)) return;
  SendMessage(HWndMain, WM_LogMessage, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(text));
}

void RFTPSComInterp::LogSession(int kind, const char* format, ...) {
  char body[SESSION_LINE_SIZE];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(body, sizeof body, format, arguments);
  va_end(arguments);
  char line[SESSION_LINE_SIZE + 16];  // and the number
  snprintf(line, sizeof line, "(%06u) %s", static_cast<unsigned>(SessionNo), body);
  LogText(kind, line);
}

int RFTPSComInterp::Ask(int type, const char* data, int preset, char* answer) {
  RSecurityQueryStr query{};
  static_assert(sizeof UserName <= sizeof query.User, "every user name fits the question");
  SetQuestioner(query, UserName, LocalIP);
  AskSecurityQuestion(HWndMain, query, type, data, preset);
  if (answer) {
    std::memcpy(answer, query.Data, sizeof query.Data);
    answer[sizeof query.Data - 1] = '\0';
  }
  return query.Result;
}

char* RFTPSComInterp::Argument(char* line, size_t offset) {
  size_t length = std::strlen(line);
  return line + (offset < length ? offset : length);
}

void RFTPSComInterp::RequestRemoval() {
  // Once per session: the manager deletes the session that matches both the address and the
  // number, so a late second request can never hit a newer session at the same address.
  if (RemovalPosted) return;
  RemovalPosted = 1;
  PostMessage(HWndMain, WM_RemoveSession, static_cast<WPARAM>(SessionNo),
              reinterpret_cast<LPARAM>(this));
}

const char* RFTPSComInterp::ConfinedHome() const {
  return RelPaths && !SecurityOff ? HomeDir : nullptr;
}
