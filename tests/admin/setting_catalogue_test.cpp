// The catalogue of the administration programs' settings: one row per
// setting, read and written through its row with the row's default or the
// program's, and MailInBoxDir read one way.
#include "admin/setting_catalogue.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/text/ascii_case.h"
#include "tests/platform/scratch_root.h"

namespace orvel::admin {
namespace {

TEST(SettingCatalogue, EachSettingHasOneRow) {
  std::set<std::string> seen;
  for (const CatalogueEntry& e : setting::kCatalogue) {
    // Key paths and value names compare without regard to case.
    const std::string id = platform::LowerCopy(e.key) + "|" + platform::LowerCopy(e.name);
    EXPECT_TRUE(seen.insert(id).second) << e.key << " " << e.name << " is catalogued twice";
    EXPECT_FALSE(e.name.empty());
    EXPECT_FALSE(e.key.empty());
  }
}

class SettingRowsTest : public ::testing::Test {
 protected:
  SettingRowsTest() : settings_(common::AdminSettingsOptions{}, 0, (root_.path() / "spool/").string()) {
    settings_.CreateRegKey(kZebKey);
    settings_.CreateRegKey(kZebSecurKey);
  }
  test::ScratchRoot root_;
  common::AdminSettings settings_;
};

TEST_F(SettingRowsTest, RowsGiveTheirDefaultsAndTakeWhatIsWritten) {
  // Missing: the row's default, or the program's for a per-program row.
  EXPECT_EQ(Read(settings_, setting::kMailGroup), "ZEBUsers");
  EXPECT_EQ(Read(settings_, setting::kLdapPort), 389u);
  EXPECT_EQ(Read(settings_, setting::kLdapSchemaRdn, "dn"), "dn");
  EXPECT_EQ(Read(settings_, setting::kLdapSchemaRdn, "cn"), "cn");
  EXPECT_EQ(Read(settings_, setting::kSysPassword), "");

  EXPECT_EQ(Write(settings_, setting::kMailGroup, "mailers"), 0);
  EXPECT_EQ(Write(settings_, setting::kLdapPort, 636), 0);
  EXPECT_EQ(Write(settings_, setting::kLdapSchemaRdn, "uid"), 0);
  EXPECT_EQ(Write(settings_, setting::kSysPassword, std::string("\xff\x10" "ab", 4)), 0);
  EXPECT_EQ(Read(settings_, setting::kMailGroup), "mailers");
  EXPECT_EQ(Read(settings_, setting::kLdapPort), 636u);
  EXPECT_EQ(Read(settings_, setting::kLdapSchemaRdn, "dn"), "uid");
  EXPECT_EQ(Read(settings_, setting::kSysPassword), std::string("\xff\x10" "ab", 4));
  // The rows read the values the services' settings name, in their keys.
  EXPECT_EQ(settings_.GetRegString("SOFTWARE\\TRALM\\ZEB", "MailGroup", ""), "mailers");

  // A write into a key that does not exist writes nothing.
  EXPECT_NE(Write(settings_, setting::kUserSelfJoin, 1), 0);
  EXPECT_EQ(Read(settings_, setting::kUserSelfJoin), 0u);
}

TEST_F(SettingRowsTest, MailInBoxDirIsReadOneWay) {
  struct Case {
    const char* stored;  // nullptr: missing
    const char* read;
    const char* pattern;
  } cases[] = {
      {nullptr, "%HOME%\\INETMAIL\\INBOX", "%HOME%\\INETMAIL\\INBOX"},
      {"", "%HOME%\\INETMAIL\\INBOX", "%HOME%\\INETMAIL\\INBOX"},
      {"/srv/mail/%USERNAME%", "/srv/mail/%USERNAME%", "/srv/mail/%USERNAME%"},
      {"/srv/mail/", "/srv/mail/", "/srv/mail/%USERNAME%"},
  };
  for (const Case& c : cases) {
    if (c.stored == nullptr) {
      settings_.DeleteRegValue(kZebKey, "MailInBoxDir");
    } else {
      ASSERT_EQ(Write(settings_, setting::kMailInBoxDir, c.stored), 0);
    }
    EXPECT_EQ(ReadMailInBoxDir(settings_), c.read) << (c.stored ? c.stored : "(missing)");
    EXPECT_EQ(MailboxPattern(settings_), c.pattern) << (c.stored ? c.stored : "(missing)");
  }
}

}  // namespace
}  // namespace orvel::admin
