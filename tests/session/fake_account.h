// An account database in miniature for the session tests: passwords, the home directory and
// login flags, per-question refusals, and the stored quota and ratio figures, answering access
// questions the way the real one does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "messages/messages.h"

namespace sessiontest {

// Tests set the public fields directly, before or during a session. Answer reads them anew for
// each question, so a change counts from the next question on.
struct FakeAccount {
  // Keys are in upper case because names are compared exactly as the question carries them.
  std::map<std::string, std::string> Passwords = {{"BOB", "secret"}};
  bool AnonymousAllowed = true;
  std::string Home = "c:\\";
  bool HideHidden = false;
  bool RelPaths = false;
  bool AlwaysAllowLogin = false;
  std::string LoginMesFile;
  // Refused questions: a type alone (every path) or a type with one local path.
  std::set<int> Refused;
  std::set<std::pair<int, std::string>> RefusedPaths;

  bool QuotaOn = false;
  int64_t QuotaUsed = 0;
  int64_t QuotaMax = 1000;
  const char* RatioKind = nullptr;  // null: ratios off
  unsigned RatioUp = 1;
  unsigned RatioDown = 1;
  double StoredCredit = 0;
  std::string FreeFile;  // a path answered "free of ratios"

  // The result starts as a refusal, so a case that breaks off early says no. Refusals come before
  // everything else, passwords included, and compare the path exactly as it was sent.
  void Answer(RSecurityQueryStr& query) {
    int type = static_cast<int>(query.Type);
    query.Result = 0;
    if (Refused.count(type) || RefusedPaths.count({type, std::string(query.Data)})) return;
    switch (type) {
      case SQ_PASSWORD: {
        if (std::strcmp(query.User, "ANONYMOUS") == 0) {
          query.Result = AnonymousAllowed;
          break;
        }
        auto it = Passwords.find(query.User);
        query.Result = it != Passwords.end() && it->second == query.Data;
        break;
      }
      case SQ_HOME_DIR:
        if (std::strcmp(query.User, "ANONYMOUS") == 0 && !AnonymousAllowed) break;
        std::snprintf(query.Data, sizeof query.Data, "%s", Home.c_str());
        query.Result = 1;
        break;
      case SQ_HIDE_HIDDEN: Flag(query, HideHidden); break;
      case SQ_REL_PATHS: Flag(query, RelPaths); break;
      case SQ_ALWAYS_ALLOW_LOGIN: Flag(query, AlwaysAllowLogin); break;
      case SQ_LOGIN_MES_FILE:
        if (LoginMesFile.empty()) break;
        std::snprintf(query.Data, sizeof query.Data, "%s", LoginMesFile.c_str());
        query.Result = 1;
        break;
      case SQ_QUOTA_ENABLE: Flag(query, QuotaOn); break;
      case SQ_QUOTA_CURRENT: {
        // The amount is what is given back: with 1000 used, "400" leaves 600. A negative amount
        // adds to the use.
        int64_t delta = std::strtoll(query.Data, nullptr, 10);
        // With 900 used and a maximum of 1000, "-200" would make 1100, so it is refused and the
        // stored figure stays at 900.
        if (!QuotaOn || QuotaUsed - delta > QuotaMax) break;
        QuotaUsed -= delta;
        std::snprintf(query.Data, sizeof query.Data, "%lld", static_cast<long long>(QuotaUsed));
        query.Result = 1;
        break;
      }
      case SQ_QUOTA_MAX:
        std::snprintf(query.Data, sizeof query.Data, "%lld", static_cast<long long>(QuotaMax));
        query.Result = 1;
        break;
      case SQ_RATIOS:
        if (!RatioKind) break;
        std::snprintf(query.Data, sizeof query.Data, "%s", RatioKind);
        query.Result = 1;
        break;
      case SQ_RATIO_UP: Number(query, RatioUp); break;
      case SQ_RATIO_DOWN: Number(query, RatioDown); break;
      case SQ_RATIOS_CREDIT:
        // The amount sent is added to the balance and the new balance goes back in the same
        // buffer, so sending 0 just reads it.
        StoredCredit += std::strtod(query.Data, nullptr);
        std::snprintf(query.Data, sizeof query.Data, "%f", StoredCredit);
        query.Result = 1;
        break;
      case SQ_FREE_FILE: query.Result = !FreeFile.empty() && FreeFile == query.Data; break;
      default:
        // Access rights: yes unless refused above.
        query.Result = 1;
        break;
    }
  }

 private:
  // Result says that the question was answered, even for a flag that is off. The flag itself is
  // the byte 1 or 0 in Data, not a digit.
  static void Flag(RSecurityQueryStr& query, bool on) {
    query.Result = 1;
    query.Data[0] = on ? 1 : 0;
    query.Data[1] = 0;
  }
  // Figures travel as decimal text, unlike flags.
  static void Number(RSecurityQueryStr& query, unsigned value) {
    std::snprintf(query.Data, sizeof query.Data, "%u", value);
    query.Result = 1;
  }
};

}  // namespace sessiontest
