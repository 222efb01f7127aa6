/*
 * Checks which names count as device names, how the prefix is put before them and which component
 * of a key the rule looks at. The prefix is a process-wide setting that both functions rely on;
 * the tests expect "@", so the one that changes it puts it back.
 */
#include "mirror/reserved_name.h"

#include <gtest/gtest.h>

#include "mirror/registry_mirror.h"

namespace orvel::mirror {
namespace {

// Case is ignored, and what follows a dot or "@" does not count: "aux.txt.bak" is judged as "aux".
// One trailing blank is tolerated, two are not, and a port name takes a single digit, so "com10"
// is free.
TEST(ReservedName, JudgesDeviceNames) {
  struct Case {
    const char* name;
    bool reserved;
  } cases[] = {
      {"con", true},    {"CON", true},         {"Clock$", true},
      {"nul", true},    {"com0", true},        {"LPT9", true},
      {"con.x", true},  {"aux.txt.bak", true}, {"prn@example.com", true},
      {"con ", true},   {"con  ", false},      {"console", false},
      {"com10", false}, {"lpt", false},        {"xcon", false},
      {"", false},      {"@con", false},       {"user@con", false},
      {"con@x", true},  {"com1.", true},       {"clock", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsReservedDeviceName(c.name), c.reserved) << '"' << c.name << '"';
  }
}

TEST(ReservedName, PrefixComesFromTheSetting) {
  EXPECT_EQ(WithReservedPrefix("con"), "@con");
  EXPECT_EQ(WithReservedPrefix("alice"), "alice");
  SetReservedWords("_x_");
  EXPECT_EQ(WithReservedPrefix("lpt1@example.com"), "_x_lpt1@example.com");
  SetReservedWords("@");
}

// With no "@" the last component is tested. Otherwise it is the text between the "@" and the
// backslash before it, here "con" out of "con@x"; later components are left alone.
TEST(ReservedName, RuleTestsTheComponentHoldingTheFirstAt) {
  struct Case {
    const char* key;
    const char* folder;
  } cases[] = {
      {"SOFTWARE\\TRALM\\ZEB\\Lists\\con", "SOFTWARE\\TRALM\\ZEB\\Lists\\@con"},
      {"SOFTWARE\\TRALM\\ZEB\\Lists\\con@x\\Members", "SOFTWARE\\TRALM\\ZEB\\Lists\\@con@x\\Members"},
      {"SOFTWARE\\TRALM\\ZEB\\Lists\\con@x\\Members\\", "SOFTWARE\\TRALM\\ZEB\\Lists\\@con@x\\Members\\"},
      // A trailing "\" before any "@" leaves nothing to test.
      {"SOFTWARE\\TRALM\\ZEB\\Lists\\con\\", "SOFTWARE\\TRALM\\ZEB\\Lists\\con\\"},
      // Already prefixed: the tested component ends at the prefix.
      {"SOFTWARE\\TRALM\\ZEB\\Lists\\@con@x\\Members", "SOFTWARE\\TRALM\\ZEB\\Lists\\@con@x\\Members"},
      {"SOFTWARE\\TRALM\\ZEB\\Lists\\list@x\\Members", "SOFTWARE\\TRALM\\ZEB\\Lists\\list@x\\Members"},
      {"con", "con"},  // no backslash: nothing to test
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplyReservedWordsRule(c.key), c.folder) << c.key;
  }
}

}  // namespace
}  // namespace orvel::mirror
