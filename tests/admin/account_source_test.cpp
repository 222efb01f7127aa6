// The account source as every administration program reads and writes it:
// the services' rule over UserManager and LDAP, a missing UserManager
// reported as not chosen, and the pair each choice writes.
#include "admin/account_source.h"

#include <gtest/gtest.h>

#include "admin/setting_catalogue.h"
#include "tests/platform/scratch_root.h"

namespace orvel::admin {
namespace {

constexpr std::uint32_t kMissing = 0xFFFFFFFF;

class AccountSourceTest : public ::testing::Test {
 protected:
  AccountSourceTest() : settings_(common::AdminSettingsOptions{}, 0, (root_.path() / "spool/").string()) {
    settings_.CreateRegKey(kZebKey);
  }
  void Store(std::uint32_t user_manager, std::uint32_t ldap) {
    settings_.DeleteRegValue(kZebKey, "UserManager");
    settings_.DeleteRegValue(kZebKey, "LDAP");
    if (user_manager != kMissing) settings_.SetRegDword(kZebKey, "UserManager", user_manager);
    if (ldap != kMissing) settings_.SetRegDword(kZebKey, "LDAP", ldap);
  }
  test::ScratchRoot root_;
  common::AdminSettings settings_;
};

TEST_F(AccountSourceTest, TheServicesRuleChoosesTheSource) {
  struct Case {
    std::uint32_t user_manager;
    std::uint32_t ldap;
    bool chosen;
    AccountBackend backend;
  } cases[] = {
      {0, kMissing, true, AccountBackend::kAccountDb},
      {0, 1, true, AccountBackend::kAccountDb},  // LDAP counts only with UserManager non-zero
      {1, 0, true, AccountBackend::kSystem},
      {1, 1, true, AccountBackend::kLdap},
      {2, 0, true, AccountBackend::kSystem},  // any non-zero value: the machine's accounts
      {3, 1, true, AccountBackend::kLdap},
      {kMissing, kMissing, false, AccountBackend::kSystem},  // the services' default 1
      {kMissing, 1, false, AccountBackend::kLdap},
  };
  for (const Case& c : cases) {
    Store(c.user_manager, c.ldap);
    const AccountSource source = ReadAccountSource(settings_);
    EXPECT_EQ(source.chosen, c.chosen) << c.user_manager << "/" << c.ldap;
    EXPECT_EQ(source.backend, c.backend) << c.user_manager << "/" << c.ldap;
    // The services read the same settings to the same source.
    common::AccountSettings services;
    services.user_manager = c.user_manager == kMissing ? 1 : c.user_manager;
    services.ldap_flag = c.ldap == kMissing ? 0 : c.ldap;
    EXPECT_EQ(services.backend(), source.backend) << c.user_manager << "/" << c.ldap;
  }
}

// A program whose own default for an unset source is another one (the web
// manager: its own account database) gets that default only while nothing
// is stored; a stored value reads by the services' rule whatever the default.
TEST_F(AccountSourceTest, AProgramDefaultCountsOnlyForAnUnsetSource) {
  struct Case {
    std::uint32_t user_manager;
    std::uint32_t ldap;
    AccountBackend when_unset;
    AccountBackend backend;
  } cases[] = {
      {kMissing, kMissing, AccountBackend::kAccountDb, AccountBackend::kAccountDb},
      {kMissing, 1, AccountBackend::kAccountDb, AccountBackend::kAccountDb},
      {kMissing, 1, AccountBackend::kSystem, AccountBackend::kLdap},
      {1, 0, AccountBackend::kAccountDb, AccountBackend::kSystem},
      {3, 0, AccountBackend::kAccountDb, AccountBackend::kSystem},
      {1, 1, AccountBackend::kAccountDb, AccountBackend::kLdap},
      {0, 0, AccountBackend::kSystem, AccountBackend::kAccountDb},
  };
  for (const Case& c : cases) {
    Store(c.user_manager, c.ldap);
    const AccountSource source = ReadAccountSource(settings_, c.when_unset);
    EXPECT_EQ(source.chosen, c.user_manager != kMissing) << c.user_manager << "/" << c.ldap;
    EXPECT_EQ(source.backend, c.backend) << c.user_manager << "/" << c.ldap;
  }
}

TEST_F(AccountSourceTest, EachChoiceWritesItsPairAndReadsBack) {
  struct Case {
    AccountBackend backend;
    std::uint32_t user_manager;
    std::uint32_t ldap;
  } cases[] = {
      {AccountBackend::kAccountDb, 0, 0},
      {AccountBackend::kSystem, 1, 0},
      {AccountBackend::kLdap, 1, 1},
  };
  for (const Case& c : cases) {
    Store(kMissing, kMissing);
    ASSERT_TRUE(WriteAccountSource(settings_, c.backend));
    EXPECT_EQ(settings_.GetRegDword(kZebKey, "UserManager", 9), c.user_manager);
    EXPECT_EQ(settings_.GetRegDword(kZebKey, "LDAP", 9), c.ldap);
    const AccountSource back = ReadAccountSource(settings_);
    EXPECT_TRUE(back.chosen);
    EXPECT_EQ(back.backend, c.backend);
  }
  // Without the settings key nothing can be written, and the write says so.
  settings_.DeleteRegTree(kZebKey);
  EXPECT_FALSE(WriteAccountSource(settings_, AccountBackend::kSystem));
}

}  // namespace
}  // namespace orvel::admin
