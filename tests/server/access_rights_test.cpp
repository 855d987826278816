// Per-path access rights from a fixture TARVIX.INI: user, group and USER=ALL rules, the first
// rule that applies deciding, a rule's letters, files directly in a rule's directory, subtrees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "security_fixture.h"

using securitytest::Address;
using securitytest::kLoopback;
using securitytest::SecurityDatabase;

namespace {

const char* const kRules =
    "[IP-HOMES]\r\n"
    "IP1=10.0.0.5\r\n"
    "[USER=BOB]\r\n"
    "Group=STAFF\r\n"
    "Access1=c:\\nocomma\r\n"
    "Access2=,RL\r\n"
    "Access3=c:\\pub\\incoming,W\r\n"
    "Access4=c:\\pub,RLP\r\n"
    "Access5=C:\\PLAIN,rl\r\n"
    "Access6=\\shared,RLP\r\n"
    "Access7=c:\\wp,WP\r\n"
    "Access8=c:\\cw,CW\r\n"
    "Access9=c:\\odd,name,RE\r\n"
    "Access10=c:\\nothing,P\r\n"
    "[USER=BOB@1]\r\n"
    "Access1=c:\\home1,RLP\r\n"
    "[GROUP=STAFF]\r\n"
    "Access1=c:\\pub\\sub,RWMCDLEP\r\n"
    "Access2=c:\\plain\\sub,R\r\n"
    "Access3=c:\\staff,RWMCDLEP\r\n"
    "Access4=c:\\nothing,RWMCDLEP\r\n"
    "[USER=EVE]\r\n"
    "Password=\r\n"
    "[USER=GAPPY]\r\n"
    "Access2=c:\\pub,RLP\r\n"
    "[USER=Anonymous]\r\n"
    "Access1=c:\\anon,RL\r\n"
    "[USER=ALL]\r\n"
    "Access1=c:\\all,RL\r\n"
    "Access2=c:\\public,R\r\n"
    "Access3=c:\\cw\\new,C\r\n"
    "Access5=c:\\gap,RL\r\n";

struct AccessCase {
  const char* User;
  uint32_t Type;
  const char* Path;
  int Expected;
  uint32_t LocalIP = kLoopback;
};

TEST(AccessRights, FirstApplyingRuleDecides) {
  SecurityDatabase database(kRules);
  const uint32_t home1 = Address(10, 0, 0, 5);
  const AccessCase cases[] = {
      // Files directly in a rule's directory; the directory itself.
      {"BOB", SQ_READ_FILE, "c:\\pub\\a.txt", 1},
      {"BOB", SQ_CHANGE_DIR, "c:\\pub", 1},
      {"BOB", SQ_LIST, "c:\\pub", 1},
      {"BOB", SQ_WRITE_FILE, "c:\\pub\\a.txt", 0},
      // P covers the subtree; BOB's rule shadows the group's rule for c:\pub\sub.
      {"BOB", SQ_READ_FILE, "c:\\pub\\sub\\a.txt", 1},
      {"BOB", SQ_CHANGE_DIR, "c:\\pub\\sub\\deeper", 1},
      {"BOB", SQ_DELETE_FILE, "c:\\pub\\sub\\a.txt", 0},
      // Only whole components match: c:\pub is not a prefix of c:\public.
      {"BOB", SQ_READ_FILE, "c:\\public\\a.txt", 1},  // USER=ALL's c:\public,R
      {"BOB", SQ_LIST, "c:\\public", 0},
      // The first rule that applies decides, even when it grants nothing.
      {"BOB", SQ_READ_FILE, "c:\\pub\\incoming\\x.zip", 0},
      {"BOB", SQ_WRITE_FILE, "c:\\pub\\incoming\\new.zip", 1},
      {"BOB", SQ_CHANGE_DIR, "c:\\pub\\incoming", 1},  // W counts for entering
      {"BOB", SQ_READ_FILE, "c:\\nothing\\a", 0},       // P alone grants nothing
      // Paths and letters without case.
      {"BOB", SQ_READ_FILE, "c:\\plain\\a.txt", 1},
      {"BOB", SQ_LIST, "c:\\plain", 1},
      // Without P a rule covers no subdirectory: the group's rule decides there.
      {"BOB", SQ_READ_FILE, "c:\\plain\\sub\\a.txt", 1},
      {"BOB", SQ_CHANGE_DIR, "c:\\plain\\sub", 1},
      {"BOB", SQ_READ_FILE, "c:\\plain\\sub\\deeper\\a.txt", 0},
      {"BOB", SQ_CHANGE_DIR, "c:\\plain\\other", 0},
      // A rule without a drive serves every drive.
      {"BOB", SQ_READ_FILE, "c:\\shared\\x", 1},
      {"BOB", SQ_READ_FILE, "d:\\shared\\x\\y", 1},
      {"BOB", SQ_READ_FILE, "d:\\sharedx\\y", 0},
      // Directory questions need the exact path or P.
      {"BOB", SQ_MAKE_DIR, "c:\\wp\\new", 0},
      {"BOB", SQ_CHANGE_DIR, "c:\\wp", 1},
      {"BOB", SQ_MAKE_DIR, "c:\\cw\\new", 1},  // BOB's c:\cw,CW does not apply: USER=ALL's does
      {"BOB", SQ_MAKE_DIR, "c:\\cw", 1},
      {"BOB", SQ_WRITE_FILE, "c:\\cw\\file.txt", 1},
      // The last comma separates path and letters.
      {"BOB", SQ_EXECUTE, "c:\\odd,name\\prog.exe", 1},
      {"BOB", SQ_DELETE_FILE, "c:\\odd,name\\prog.exe", 0},
      // Rules without a comma or with the comma first never apply.
      {"BOB", SQ_READ_FILE, "c:\\nocomma", 0},
      // The group, then USER=ALL.
      {"BOB", SQ_DELETE_FILE, "c:\\staff\\doc", 1},
      {"BOB", SQ_REMOVE_DIR, "c:\\staff\\old", 1},
      {"BOB", SQ_READ_FILE, "c:\\all\\a", 1},
      // Numbering ends at the first gap.
      {"BOB", SQ_READ_FILE, "c:\\gap\\a", 0},
      {"GAPPY", SQ_READ_FILE, "c:\\pub\\a", 0},
      {"GAPPY", SQ_READ_FILE, "c:\\all\\a", 1},
      // Too short to be a path.
      {"BOB", SQ_READ_FILE, "c:", 0},
      {"EVE", SQ_READ_FILE, "c:\\all\\x", 1},
      {"EVE", SQ_READ_FILE, "c:\\staff\\x", 0},
      {"NOBODY", SQ_LIST, "c:\\all", 1},
      // The anonymous account has its own section only.
      {"ANONYMOUS", SQ_READ_FILE, "c:\\anon\\a", 1},
      {"ANONYMOUS", SQ_READ_FILE, "c:\\all\\a", 0},
      // On IP home 1 BOB's rules are those of [USER=BOB@1]; its section names no group.
      {"BOB", SQ_READ_FILE, "c:\\home1\\x\\y", 1, home1},
      {"BOB", SQ_READ_FILE, "c:\\pub\\a.txt", 0, home1},
      {"BOB", SQ_READ_FILE, "c:\\all\\a", 1, home1},
      {"BOB", SQ_READ_FILE, "c:\\home1\\x", 0},
  };
  for (const AccessCase& c : cases) {
    EXPECT_EQ(database.Allowed(c.Type, c.User, c.Path, c.LocalIP), c.Expected)
        << c.User << " " << c.Type << " " << c.Path;
  }
}

// Which question each letter answers: R, W, M, C, D, L, E against the eight path questions.
TEST(AccessRights, LettersGrantTheirQuestions) {
  SecurityDatabase database("[USER=BOB]\r\n");
  const uint32_t types[] = {SQ_READ_FILE,  SQ_WRITE_FILE, SQ_DELETE_FILE, SQ_CHANGE_DIR,
                            SQ_REMOVE_DIR, SQ_MAKE_DIR,   SQ_EXECUTE,     SQ_LIST};
  struct Row {
    const char* Letters;
    int Grants[8];
  };
  const Row rows[] = {
      {"RP", {1, 0, 0, 1, 0, 0, 0, 0}}, {"WP", {0, 1, 0, 1, 0, 0, 0, 0}},
      {"MP", {0, 1, 1, 1, 0, 0, 0, 0}}, {"CP", {0, 0, 0, 1, 0, 1, 0, 0}},
      {"DP", {0, 0, 0, 1, 1, 0, 0, 0}}, {"LP", {0, 0, 0, 1, 0, 0, 0, 1}},
      {"EP", {0, 0, 0, 1, 0, 0, 1, 0}}, {"P", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"xyzP", {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    for (int i = 0; i < 8; ++i) {
      RSecurityQueryStr query{};
      query.Type = static_cast<decltype(query.Type)>(types[i]);
      std::strcpy(query.User, "BOB");
      std::strcpy(query.Data, "c:\\d\\sub\\item");
      char rule[64];
      std::snprintf(rule, sizeof(rule), "c:\\d,%s", row.Letters);
      EXPECT_EQ(database.Security().MatchAccessEntry(rule, query), 1) << row.Letters;
      EXPECT_EQ(query.Result, row.Grants[i]) << row.Letters << " question " << types[i];
    }
  }
}

}  // namespace
