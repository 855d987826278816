/*
 * Fills a security question record and sends it to the frame window. One SetQuestioner can serve
 * several calls of AskSecurityQuestion, which rewrites just the type, the data and the result.
 */
#include "messages/security_question.h"

#include <cstring>

bool SetQuestioner(RSecurityQueryStr& query, const char* user, uint32_t localIP) {
  if (user == nullptr) user = "";
  size_t length = std::strlen(user);
  // 49 characters and the terminator fill the 50 bytes; a length of 50 is refused.
  if (length >= sizeof query.User) return false;
  std::memset(query.User, 0, sizeof query.User);
  std::memcpy(query.User, user, length);
  query.LocalIP = localIP;
  return true;
}

int AskSecurityQuestion(HWND frame, RSecurityQueryStr& query, int type, const char* data,
                        int preset) {
  query.Type = static_cast<decltype(query.Type)>(type);
  // The whole field is cleared, so no byte of an earlier answer travels with the question.
  std::memset(query.Data, 0, sizeof query.Data);
  if (data) {
    size_t length = std::strlen(data);
    if (length >= sizeof query.Data) {
      query.Result = 0;
      return 0;
    }
    std::memcpy(query.Data, data, length);
  }
  query.Result = static_cast<decltype(query.Result)>(preset);
  // SendMessage returns after the frame has handled the question, so the answer can be read at
  // once.
  SendMessage(frame, WM_SecurityQuery, 0, reinterpret_cast<LPARAM>(&query));
  return query.Result;
}
