// Address rules of IP-ACCESS (allow and deny lists in both orders, "*", ranges, prefixes) and
// the IP homes of IP-HOMES.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "security_fixture.h"

using securitytest::Address;
using securitytest::SecurityDatabase;

namespace {

struct RuleCase {
  const char* Rule;
  const char* Address;
  int Expected;
};

TEST(IPRules, OneRuleAgainstOneAddress) {
  SecurityDatabase database("[GLOBAL]\r\n");
  const RuleCase cases[] = {
      {"*", "10.0.0.1", 1},
      {"*.*.*.*", "192.168.5.9", 1},
      {"192.168.*.*", "192.168.5.9", 1},
      {"192.168.*.*", "10.0.0.1", 0},
      {"10.1", "10.1.2.3", 1},  // fewer components match by prefix
      {"10.1", "10.11.2.3", 0},
      {"10.1-3.*.*", "10.2.0.1", 1},
      {"10.1-3.*.*", "10.4.0.1", 0},
      {"10.1-3.*.*", "10.1.0.1", 1},
      {"10.1-3.*.*", "10.3.0.1", 1},
      {"192.168.1.10-20", "192.168.1.20", 1},
      {"192.168.1.10-20", "192.168.1.21", 0},
      {"192.168.1.10-20", "192.168.1.9", 0},
      {"192.168.1.5", "192.168.1.50", 0},
      {"192.168.1.05", "192.168.1.5", 1},  // compared as numbers
      {"1.2.3.4.5", "1.2.3.4", 1},         // components beyond the address are not looked at
      {"10.x.*.*", "10.1.2.3", 0},         // no number: no match
      {"10.-.*.*", "10.1.2.3", 0},
      {"10.5-.*.*", "10.5.2.3", 0},
      {"10..*.*", "10.1.2.3", 0},
      {"abc", "1.2.3.4", 0},
      // The whole rule counts, also beyond 23 characters: no cut component widens an Allow rule
      // to a prefix, and no cut range never matches.
      {"1.2.3.                 9", "1.2.3.9", 1},
      {"0010.0000000020.0000030.4", "10.20.30.4", 1},
      {"0010.0000000020.0000030.4", "10.20.30.99", 0},
      {"1.2.3.4-000000000000000005", "1.2.3.5", 1},
      {"1.2.3.4-000000000000000005", "1.2.3.6", 0},
  };
  for (const RuleCase& c : cases) {
    RSecurityQueryStr query{};
    query.Type = SQ_IP_ACCESS;
    std::snprintf(query.Data, sizeof(query.Data), "%s", c.Address);
    EXPECT_EQ(database.Security().MatchIPRule(c.Rule, query), c.Expected)
        << c.Rule << " against " << c.Address;
  }
}

struct AccessListCase {
  const char* Section;  // the IP-ACCESS lines
  const char* Address;
  int Expected;
};

TEST(IPRules, AllowAndBounceListsInBothOrders) {
  const AccessListCase cases[] = {
      {"", "10.0.0.1", 1},  // no rules: everyone
      {"Allow1=192.168.*.*\r\n", "192.168.5.9", 1},
      {"Allow1=192.168.*.*\r\n", "10.0.0.1", 0},  // an Allow list refuses the rest
      {"Bounce1=*\r\n", "127.0.0.1", 0},
      {"Bounce1=10.1\r\n", "10.1.2.3", 0},
      {"Bounce1=10.1\r\n", "10.2.2.3", 1},
      // Deny rules first (the default): the Bounce rule wins.
      {"Allow1=192.168.*.*\r\nBounce1=192.168.5.*\r\n", "192.168.5.9", 0},
      {"Allow1=192.168.*.*\r\nBounce1=192.168.5.*\r\n", "192.168.6.1", 1},
      {"DenyRulesFirst=yes\r\nAllow1=192.168.*.*\r\nBounce1=192.168.5.*\r\n", "192.168.5.9", 0},
      // Allow rules first.
      {"DenyRulesFirst=No\r\nAllow1=192.168.*.*\r\nBounce1=192.168.5.*\r\n", "192.168.5.9", 1},
      {"DenyRulesFirst=No\r\nAllow1=192.168.*.*\r\nBounce1=10.*\r\n", "10.0.0.1", 0},
      {"DenyRulesFirst=maybe\r\nAllow1=192.168.*.*\r\nBounce1=192.168.5.*\r\n", "192.168.5.9", 1},
      // Later entries of a list; the list ends at the first gap or empty value.
      {"Allow1=10.*\r\nAllow2=192.168.1.10-20\r\n", "192.168.1.20", 1},
      {"Allow1=10.*\r\nAllow2=192.168.1.10-20\r\n", "192.168.1.21", 0},
      {"Allow1=10.*\r\nAllow3=192.168.*.*\r\n", "192.168.1.1", 0},
      {"Bounce1=10.*\r\nBounce2=\r\nBounce3=192.*\r\n", "192.168.1.1", 1},
  };
  SecurityDatabase database("[GLOBAL]\r\n");
  for (const AccessListCase& c : cases) {
    database.Rewrite(std::string("[IP-ACCESS]\r\n") + c.Section);
    EXPECT_EQ(database.Allowed(SQ_IP_ACCESS, "", c.Address), c.Expected)
        << c.Section << " / " << c.Address;
  }
}

TEST(IPRules, RulesChangeOnlyAtReload) {
  SecurityDatabase database("[IP-ACCESS]\r\nBounce1=10.*\r\n");
  EXPECT_EQ(database.Allowed(SQ_IP_ACCESS, "", "10.0.0.1"), 0);
  database.Drive().WriteIni("[IP-ACCESS]\r\n");
  EXPECT_EQ(database.Allowed(SQ_IP_ACCESS, "", "10.0.0.1"), 0);
  database.Security().Reload();
  EXPECT_EQ(database.Allowed(SQ_IP_ACCESS, "", "10.0.0.1"), 1);
}

TEST(IPHomes, EveryIPKeyCountsInFileOrder) {
  SecurityDatabase database(
      "[IP-HOMES]\r\n"
      "IP7=10.0.0.5\r\n"
      "IPx=10.0.0.6\r\n"
      "IP3=1.2.3\r\n"
      "Home4=10.0.0.7\r\n"
      // Parts beyond 255 are refused, not folded into another address (this one into 127.0.0.2).
      "IP5=126.256.0.2\r\n"
      "IP6=300.1.1.1\r\n"
      "ip2=192.168.0.2\r\n");
  std::vector<std::pair<int, uint32_t>> homes;
  RHomeIPStr home{};
  RSimpleList<RHomeIPStr>& list = database.Security().GetIPHomes();
  for (int more = list.First(home); more; more = list.Next(home))
    homes.push_back({home.HomeNr, home.IPAddr});
  const std::vector<std::pair<int, uint32_t>> expected = {{7, Address(10, 0, 0, 5)},
                                                          {2, Address(192, 168, 0, 2)}};
  EXPECT_EQ(homes, expected);
}

}  // namespace
