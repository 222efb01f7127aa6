#include "common/settings/settings_table.h"

#include <gtest/gtest.h>

#include "common/settings/settings_rows.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

constexpr std::string_view kService = "SYSTEM\\CurrentControlSet\\Services\\ORVLTEST";

// A program's record: shared fields from a shared record, its own beside.
struct TestSettings : AccountSourceSettings {
  DWORD ldap_first = 0;
  DWORD mail_approval_revers = 0;
  DWORD mail_approval_reject_res = 0;
  std::string mail_in_box_dir;
  DWORD ready_drive_time = 0;
  std::vector<std::string> listen_ip;
  DWORD listen_mode = 0;
  DWORD timeout = 0;
  std::vector<std::string> trace;  // the order in which steps ran
};
using R = TestSettings;
using Row = SettingRow<R>;

void NoteLdap(R& s) { s.trace.push_back("ldap " + std::to_string(s.ldap_first)); }

// A program's table in the form the services declare theirs: own rows,
// shared rows and a shared group, conditions, computed defaults, steps.
constexpr auto kTable =
    JoinRows<R>(rows::Ldap<R>(&R::ldap_first).AfterRead(NoteLdap),
                Row::Dword(kSettingsKey, "MailApprovalRevers", &R::mail_approval_revers, 0),
                Row::Dword(kSettingsKey, "MailApprovalRejectRes", &R::mail_approval_reject_res, 0)
                    .DefaultFrom([](const R& s) -> DWORD { return s.mail_approval_revers != 0 ? 1 : 0; }),
                rows::MailInBoxDir<R>(),
                // Read a second time only when the first reading was non-zero.
                rows::Ldap<R>(&R::ldap).ReadIf([](const R& s) { return s.ldap_first != 0; }),
                rows::LdapBind<R>(), rows::Listen<R>(kService), rows::Timeout<R>(kService, 300));

class SettingsTableTest : public ::testing::Test {
 protected:
  void SetUp() override { SetClustering(0); }
  test::ScratchRoot root_;
};

TEST_F(SettingsTableTest, JoinedRowsKeepTheirOrder) {
  std::vector<std::string_view> names;
  for (const Row& row : kTable) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"LDAP", "MailApprovalRevers", "MailApprovalRejectRes",
                                                  "MailInBoxDir", "LDAP", "LDAPPort", "LDAPAdminID",
                                                  "LDAPAdminPW", "LDAPSchemaRDN", "LDAPSchemaDC",
                                                  "ListenMode", "ListenIP", "Timeout"}));
}

TEST_F(SettingsTableTest, ReadsInTableOrderWithConditionsAndFixUps) {
  R empty;
  ReadSettings<R>(kTable, empty);
  EXPECT_EQ(empty.timeout, 300u);
  EXPECT_EQ(empty.ldap_port, 389u);
  EXPECT_EQ(empty.ldap_schema_rdn, "cn");
  EXPECT_EQ(empty.mail_in_box_dir, "%HOME%/INETMAIL/INBOX");
  EXPECT_EQ(empty.mail_approval_reject_res, 0u);
  EXPECT_TRUE(empty.listen_ip.empty());

  platform::RegWriteDword(kSettingsKey, "MailApprovalRevers", 1);
  // A fixed folder that exists: the step after the reading completes it
  // and finds it reachable at once.
  platform::RegWriteString(kSettingsKey, "MailInBoxDir", root_.path().string() + "/");
  platform::RegWriteDword(kSettingsKey, "LDAP", 1);
  platform::RegWriteString(kSettingsKey, "LDAPAdminPW", "s3cret");
  platform::RegWriteMultiString(kService, "ListenIP", {"127.0.0.1 2525", "::1 587*"});
  R s;
  ReadSettings<R>(kTable, s);
  EXPECT_EQ(s.mail_approval_reject_res, 1u);  // default follows the earlier value
  EXPECT_EQ(s.mail_in_box_dir, root_.path().string() + "/%USERNAME%");
  EXPECT_EQ(s.ldap_first, 1u);
  EXPECT_EQ(s.ldap, 1u);
  EXPECT_EQ(s.ldap_admin_pw, "s3cret");
  EXPECT_EQ(s.listen_ip, (std::vector<std::string>{"127.0.0.1 2525", "::1 587*"}));
  EXPECT_EQ(s.trace, std::vector<std::string>{"ldap 1"});
}

TEST_F(SettingsTableTest, ASkippedReadingKeepsTheField) {
  // The first reading is 0, so the second is skipped even though the store
  // says otherwise by then.
  const Row first[] = {kTable[0]};
  const Row second[] = {kTable[4]};
  R s;
  ReadSettings<R>(first, s);
  platform::RegWriteDword(kSettingsKey, "LDAP", 1);
  ReadSettings<R>(second, s);
  EXPECT_EQ(s.ldap_first, 0u);
  EXPECT_EQ(s.ldap, 0u);
}

TEST_F(SettingsTableTest, TheEmptyStoreGivesEveryDefault) {
  // Whatever the registry holds, the empty store reads nothing.
  platform::RegWriteDword(kService, "Timeout", 5);
  platform::RegWriteMultiString(kService, "ListenIP", {"127.0.0.1 25"});
  R s;
  ReadSettings<R>(kTable, s, kEmptyStore);
  EXPECT_EQ(s.timeout, 300u);
  EXPECT_TRUE(s.listen_ip.empty());
  EXPECT_EQ(s.ldap_schema_rdn, "cn");
}

}  // namespace
}  // namespace orvel::common
