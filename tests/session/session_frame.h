// A small stand-in for the main frame, for the session engine's own tests: a window that
// answers access questions from a table (or a function), records every question, log line,
// status figure and tracking notice, listens on a free loopback port and turns every accepted
// connection into a session, routes socket notices to the sessions and deletes a session when
// it asks for it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/non_copyable.h"
#include "session/ftp_session.h"

namespace sessiontest {

struct Question {
  int Type;
  int Preset;
  std::string User;
  uint32_t LocalIP;
  std::string Data;
};

struct Answer {
  int Result;
  std::string Data;  // copied into the record's Data (with its terminator)
  bool KeepData;     // leave the record's Data as it came
};

class SessionFrame : private NonCopyable {
 public:
  SessionFrame();
  ~SessionFrame();

  HWND Window() const { return window_; }

  // Answers: Answerer first when set; else the table by type; else Result 0.
  std::function<void(RSecurityQueryStr&)> Answerer;
  void SetAnswer(int type, int result, const std::string& data = std::string()) {
    Answers[type] = Answer{result, data, false};
  }
  void SetFlag(int type, bool on) { Answers[type] = Answer{1, std::string(1, on ? 1 : 0), false}; }
  void SetYes(int type) { Answers[type] = Answer{1, std::string(), true}; }
  std::map<int, Answer> Answers;

  // What arrived.
  std::vector<Question> Questions;
  std::vector<std::pair<int, std::string>> Log;
  std::vector<RStatusStr> Status;
  std::vector<std::pair<WPARAM, LPARAM>> TrackNotices;
  std::vector<WPARAM> RemovalNumbers;  // wParam of every WM_RemoveSession
  int CloseRequests = 0;

  std::vector<std::string> LogWith(const std::string& part) const;
  bool HasLog(const std::string& part, int kind = -1) const;
  std::vector<Question> QuestionsOf(int type) const;

  // Listens on 127.0.0.1's side of a free port; every client becomes a session.
  unsigned short Listen();
  std::vector<RFTPSComInterp*> Sessions;
  RFTPSComInterp* Last() const { return Sessions.empty() ? nullptr : Sessions.back(); }
  RSimpleList<char*> SignOn;
  RSimpleList<char*> SignOff;
  uint32_t SecurityOff = 0;
  // Deletes every session (as the manager does at shut-down).
  void DeleteSessions();

 private:
  static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  RFTPSocket* listener_ = nullptr;
  std::vector<std::string> lines_;
};

}  // namespace sessiontest
