// Which sections and value names an imported file may use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings/key_path_check.h"

namespace orvel::common::regedit4 {

namespace {

// Table-driven checks of three string rules for imported registry text: which section headers are
// accepted and what path comes out, which value names may be used, and how the key of a list
// member splits into its folder and the address. Each section row goes through CheckSectionKey
// with fresh output strings. An accepted row is then judged by the path it returns, a refused one
// by having a reason. The three tests share no state, so they can run in any order.
TEST(KeyPathCheck, SectionsInsideAndOutsideTheSettingsTrees) {
  struct Case {
    std::string section;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM", true},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\l@x.org\\Members", true},
      {"hkey_local_machine\\software\\tralm\\zeb", true},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\ORVEL\\ZEB\\Domain", true},
      {"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ORVLRS\\Parameters", true},
      {"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ORVLIMAP4S", true},
      {"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", true},
      // Outside the trees the export writes.
      {"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\X", false},
      {"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Other", false},
      {"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ORVLRSX", false},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALMX", false},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE", false},
      {"HKEY_CURRENT_USER\\SOFTWARE\\TRALM", false},
      {"-HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM", false},
      {"SOFTWARE\\TRALM", false},
      {"", false},
      // Names that would leave their folder.
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\..\\..\\etc", false},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\.", false},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\a/b", false},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\\\x", false},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\", false},
      {std::string("HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\Z") + '\0' + "B", false},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\Z\tB", false},
      // A list member is an address: "/" is allowed in it, nothing else.
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\l\\Members\\a/b@x.org", true},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\l/x\\Members\\a@x.org", false},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\l\\Members\\..", false},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\l\\Members\\a\\b/c", false},
  };
  for (const Case& c : cases) {
    std::string path, reason;
    EXPECT_EQ(CheckSectionKey(c.section, path, reason), c.accepted) << c.section;
    if (c.accepted) {
      // "HKEY_LOCAL_MACHINE" has 18 characters and the backslash makes 19. The rest must come back
      // in the spelling it arrived in: "hkey_local_machine\software\tralm\zeb" gives
      // "software\tralm\zeb", not an upper-case form.
      EXPECT_EQ(path, c.section.substr(19)) << c.section;
    } else {
      EXPECT_FALSE(reason.empty()) << c.section;
    }
  }
}

TEST(KeyPathCheck, ValueNames) {
  EXPECT_TRUE(IsSafeValueName("MailSpoolDir"));
  // The empty value name is accepted, unlike the empty section in the table above.
  EXPECT_TRUE(IsSafeValueName(""));
  EXPECT_TRUE(IsSafeValueName("example.com"));
  EXPECT_FALSE(IsSafeValueName("."));
  EXPECT_FALSE(IsSafeValueName(".."));
  EXPECT_FALSE(IsSafeValueName("../x"));
  EXPECT_FALSE(IsSafeValueName("a/b"));
  // The explicit length keeps the NUL and the "b"; built from the bare literal, the string would
  // end at the NUL and test just "a".
  EXPECT_FALSE(IsSafeValueName(std::string("a\0b", 3)));
  EXPECT_FALSE(IsSafeValueName("a\rb"));
}

TEST(KeyPathCheck, MemberKeys) {
  std::string members, member;
  ASSERT_TRUE(SplitMemberKey("software\\tralm\\zeb\\lists\\L@x.org\\members\\a@x.org", members, member));
  EXPECT_EQ(members, "software\\tralm\\zeb\\lists\\L@x.org\\members");
  EXPECT_EQ(member, "a@x.org");
  // Four ways to be no member key: nothing after "Members", an empty member, another folder in
  // place of "Members", and another tree in place of "Lists".
  EXPECT_FALSE(SplitMemberKey("SOFTWARE\\TRALM\\ZEB\\Lists\\L\\Members", members, member));
  EXPECT_FALSE(SplitMemberKey("SOFTWARE\\TRALM\\ZEB\\Lists\\L\\Members\\", members, member));
  EXPECT_FALSE(SplitMemberKey("SOFTWARE\\TRALM\\ZEB\\Lists\\L\\Other\\a", members, member));
  EXPECT_FALSE(SplitMemberKey("SOFTWARE\\TRALM\\ZEB\\Aliases\\L\\Members\\a", members, member));
}

}  // namespace
}  // namespace orvel::common::regedit4
