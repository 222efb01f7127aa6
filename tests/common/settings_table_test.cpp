#include "common/settings_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/registry/registry.h"

namespace orvel::common {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kService = "SYSTEM\\CurrentControlSet\\Services\\ORVLTEST";

// A program's table in the form the services declare theirs.
const SettingDef kTable[] = {
    {.key = kSettingsKey, .name = "LDAP", .type = SettingType::kDword},
    {.key = kSettingsKey, .name = "MailApprovalRevers", .type = SettingType::kDword},
    {.key = kSettingsKey,
     .name = "MailApprovalRejectRes",
     .type = SettingType::kDword,
     .dword_default_from = [](const SettingValues& v) -> DWORD {
       return v.Dword("MailApprovalRevers") != 0 ? 1 : 0;
     }},
    {.key = kSettingsKey,
     .name = "MailInBoxDir",
     .type = SettingType::kString,
     .text_default = "%HOME%\\INETMAIL\\INBOX",
     .size = 260,
     .after_read =
         [](SettingValues& v) {
           if (v.String("MailInBoxDir").find('%') == std::string::npos) {
             v.SetString("MailInBoxDir", v.String("MailInBoxDir") + "%USERNAME%");
           }
         }},
    {.key = kSettingsKey, .name = "LDAPAdminPW", .type = SettingType::kString, .size = 256,
     .secret = true},
    // Read a second time only when the first reading was non-zero.
    {.key = kSettingsKey,
     .name = "LDAP",
     .type = SettingType::kDword,
     .read_if = [](const SettingValues& v) { return v.Dword("LDAP") != 0; }},
    {.key = kService, .name = "ListenIP", .type = SettingType::kMultiString, .size = 1024},
    {.key = kService, .name = "Timeout", .type = SettingType::kDword, .dword_default = 300},
};

class SettingsTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tblXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("ORVEL_ROOT", root_.c_str(), 1);
    SetClustering(0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

TEST_F(SettingsTableTest, ReadsInTableOrderWithConditionsAndFixUps) {
  SettingValues empty;
  ReadSettings(kTable, empty);
  EXPECT_EQ(empty.Dword("Timeout"), 300u);
  EXPECT_EQ(empty.String("MailInBoxDir"), "%HOME%\\INETMAIL\\INBOX");
  EXPECT_EQ(empty.Dword("MailApprovalRejectRes"), 0u);
  EXPECT_TRUE(empty.List("ListenIP").empty());

  platform::RegWriteDword(kSettingsKey, "MailApprovalRevers", 1);
  platform::RegWriteString(kSettingsKey, "MailInBoxDir", "/srv/mail/");
  platform::RegWriteDword(kSettingsKey, "LDAP", 1);
  platform::RegWriteMultiString(kService, "ListenIP", {"127.0.0.1 2525", "::1 587*"});
  SettingValues values;
  ReadSettings(kTable, values);
  EXPECT_EQ(values.Dword("MailApprovalRejectRes"), 1u);  // default follows the earlier value
  EXPECT_EQ(values.String("mailinboxdir"), "/srv/mail/%USERNAME%");
  EXPECT_EQ(values.Dword("LDAP"), 1u);
  EXPECT_EQ(values.List("ListenIP"), (std::vector<std::string>{"127.0.0.1 2525", "::1 587*"}));
}

TEST_F(SettingsTableTest, ConditionalReadingKeepsTheEarlierValue) {
  // The first reading is 0, so the second is skipped even though a later
  // change would say otherwise.
  SettingValues values;
  const SettingDef first[] = {kTable[0]};
  ReadSettings(first, values);
  platform::RegWriteDword(kSettingsKey, "LDAP", 1);
  const SettingDef second[] = {kTable[5]};
  ReadSettings(second, values);
  EXPECT_EQ(values.Dword("LDAP"), 0u);
}

TEST_F(SettingsTableTest, DumpFollowsItsItemsAndHidesSecrets) {
  platform::RegWriteString(kSettingsKey, "LDAPAdminPW", "s3cret");
  platform::RegWriteMultiString(kService, "ListenIP", {"127.0.0.1 2525", "::1 587*"});
  platform::RegWriteDword(kService, "Timeout", 0);
  SettingValues values;
  ReadSettings(kTable, values);

  const DumpLine items[] = {
      DumpText("---- regestry ----"),
      DumpDword(PadLabel("Timer", 21), "Timeout"),
      DumpOnOff(PadLabel("Recv Data Timer", 21), "Timeout"),
      DumpString(PadLabel("LDAP Password", 21), "LDAPAdminPW"),
      DumpList(PadLabel("Smtp IP", 21) + "permit", "ListenIP"),
      DumpList("LocalDomain List ", "ListenIP", ListLayout::kOneLine),
      DumpComputed(PadLabel("Host IP version", 21),
                   [](const SettingValues& v) { return v.Dword("LDAP") ? "IPv6" : "IPv4"; }),
      DumpText("-------------------"),
  };
  const std::vector<std::string> expected = {
      "---- regestry ----",
      "Timer                0",
      "Recv Data Timer      off",
      "LDAP Password        ****",
      "Smtp IP              permit",
      " \"127.0.0.1 2525\"",
      " \"::1 587*\"",
      "",
      "LocalDomain List  \"127.0.0.1 2525\" \"::1 587*\"",
      "Host IP version      IPv4",
      "-------------------",
  };
  EXPECT_EQ(BuildSettingsDump(items, values), expected);
}

}  // namespace
}  // namespace orvel::common
