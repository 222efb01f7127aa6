/*
 * Builds the text listing of a program's settings in memory and compares it line by line with
 * literal text. A dump starts with a heading, collects lines as the calls are made, and gives them
 * all back with a closing rule from Finish(). Labels are padded to the column given at
 * construction, so the blanks in the expected strings are part of the check.
 */
#include "common/settings/settings_dump.h"

#include <gtest/gtest.h>

namespace orvel::common {
namespace {

TEST(SettingsDump, ItemsListsAndMarks) {
  // Only the label decides which line is marked. The message text does not appear in the listing,
  // and the entry with an empty label matches none of the lines.
  const PendingFeature pending[] = {{"MILTER", "MILTER is on, but ..."}, {"", "no line"}};
  SettingsDump dump(21, pending);
  dump.Number("Priority", 2);
  dump.Item("SMTP AUTH Sec Level", "Or non-AUTH");        // 19 letters: two blanks
  dump.Item("Fowarding all mail to SMTP Gateway", "on");  // longer than the column
  dump.OnOff("MILTER", 0);                                // marked whatever its value
  dump.OnOff("MILTERMACRO", 1);                           // another label, not marked
  DumpListenPermit(dump, "Smtp IP", true, {"127.0.0.1 25", "::1 587*"});
  // With the flag false the given list is ignored: the output says " all" and "unused" does not
  // show up.
  DumpListenPermit(dump, "Pop3 IP", false, {"unused"});
  // The label brings its own trailing blank and is not padded; each entry then adds a blank and
  // its quoted text, which gives two blanks before "a.test".
  dump.EntriesOnOneLine("LocalDomain List ", {"a.test", "b.test"});
  dump.Item("MailInMaxSize", "");
  const std::vector<std::string> expected = {
      "---- regestry ----",
      "Priority             2",
      "SMTP AUTH Sec Level  Or non-AUTH",
      "Fowarding all mail to SMTP Gateway  on",
      "MILTER               off (not available yet)",
      "MILTERMACRO          on",
      "Smtp IP              permit",
      " \"127.0.0.1 25\"",
      " \"::1 587*\"",
      "Pop3 IP              permit",
      " all",
      "LocalDomain List  \"a.test\" \"b.test\"",
      "MailInMaxSize        ",
      "-------------------",
  };
  EXPECT_EQ(dump.Finish(), expected);
}

TEST(SettingsDump, AccountSourceLines) {
  struct Case {
    DWORD user_manager;
    const char* membership;
    bool ldap_in_use;
    bool show_ldap_retry;
    std::vector<std::string> lines;
  } cases[] = {
      {0, "", false, false, {"User Manager        TAV use", "Account folder      current"}},
      {0, "/srv/accounts", true, false, {"User Manager        TAV use", "Account folder      /srv/accounts"}},
      {1,
       "",
       false,
       true,
       {"User Manager        NT use", "Membership          workgroup",
        "LDAP query retry    6000(ms) x 100(time)"}},
      {1,
       "ldap.test",
       true,
       true,
       {"User Manager        LDAP use", "Membership          ldap.test",
        "LDAP query retry    6000(ms) x 100(time)"}},
  };
  for (const Case& c : cases) {
    AccountSourceSettings s;
    s.user_manager = c.user_manager;
    s.membership = c.membership;
    s.ad_retry_msec = 1000;
    s.ad_retry_time = 10;
    s.ldap_retry_msec = 6000;
    s.ldap_retry_time = 100;
    // Column 20: "User Manager" has 12 letters, so 8 blanks follow it.
    SettingsDump dump(20);
    DumpAccountSource(dump, s, c.ldap_in_use);
    DumpDirectoryRetries(dump, s, c.show_ldap_retry);
    std::vector<std::string> expected = {"---- regestry ----"};
    // The first two lines of a case come before the AD lines and the rest after them, so each case
    // needs at least two lines.
    expected.insert(expected.end(), c.lines.begin(), c.lines.begin() + 2);
    expected.push_back("AD query retry      1000(ms) x 10(time)");
    expected.push_back("AD Cache live time  0(s)");
    expected.insert(expected.end(), c.lines.begin() + 2, c.lines.end());
    expected.push_back("-------------------");
    EXPECT_EQ(dump.Finish(), expected) << c.membership;
  }
}

TEST(SettingsDump, ValueTextsAtTheirEdges) {
  EXPECT_EQ(SocketBufferText(0x80000000u), "default");  // below 1 as a signed size
  EXPECT_EQ(TimerText(0), "off 0(s)");
  // As the listeners take the value: 2 both, 0 IPv4, anything else IPv6.
  EXPECT_EQ(AddressFamilyText(0), "IPv4");
  EXPECT_EQ(AddressFamilyText(1), "IPv6");
  EXPECT_EQ(AddressFamilyText(2), "IPv4/6");
  EXPECT_EQ(AddressFamilyText(3), "IPv6");
}

}  // namespace
}  // namespace orvel::common
