// The local address check and home folders against a directory: a
// throw-away slapd with the fixture tree (tests/fixtures/slapd_server.h).
#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "receiver/address_check.h"
#include "tests/fixtures/slapd_accounts.h"
#include "tests/platform/scratch_root.h"

namespace orvel::receiver {
namespace {

class DirectoryAccounts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    slapd_ = new testing::SlapdServer();
    if (!slapd_->Start()) error_ = slapd_->error();
  }
  static void TearDownTestSuite() {
    delete slapd_;
    slapd_ = nullptr;
  }

  void SetUp() override {
    if (!error_.empty()) GTEST_SKIP() << error_;
    ASSERT_TRUE(slapd_->Restart());
    mailbox_.mail_in_box_dir = (root_.path() / "mail/%USERNAME%").string();
    mailbox_.domain_names_are_local = {"example.test", "other.test"};
    testing::UseTestDirectory(src_, *slapd_);
    src_.mailbox = &mailbox_;
    // The other domain's users live in a part of the tree without people.
    platform::RegWriteString("SOFTWARE\\ORVEL\\ZEB\\Domain\\BDN", "other.test",
                             "ou=groups,dc=example,dc=test");
  }

  int Check(std::string address) {
    AddressCheckMode mode;
    mode.recipient = true;
    AddressCheckResult r;
    return CheckAddress(src_, address, "127.0.0.1", mode, r);
  }

  static inline testing::SlapdServer* slapd_ = nullptr;
  static inline std::string error_;
  test::ScratchRoot root_;
  common::MailboxSettings mailbox_;
  AccountSources src_;
};

TEST_F(DirectoryAccounts, UsersAndHomes) {
  struct Case {
    const char* address;
    int result;
  } const cases[] = {
      {"taro@example.test", 1},
      {"Hanako@example.test", 1},
      {"o'brien (x)@example.test", 1},
      {"nobody@example.test", 0},
      {"taro@other.test", 0},  // the domain's own base DN
      // Filter characters from the client are values, not filter syntax.
      {"*@example.test", 0},
      {"taro)(uid=*@example.test", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.address), c.result) << c.address;

  std::string home;
  EXPECT_EQ(common::GetUserHome(src_, "taro", "example.test", home), common::kAccountFound);
  EXPECT_EQ(home, "/home/taro");
  EXPECT_EQ(common::GetUserHome(src_, "nobody", "example.test", home), common::kAccountNotFound);
  EXPECT_EQ(common::GetUserHome(src_, "*", "example.test", home), common::kAccountNotFound);
}

TEST_F(DirectoryAccounts, CacheAnswersWhileTheDirectoryIsDown) {
  common::IdCacheConfig config;
  config.folder = root_.path() / "spool/adrs";
  config.live_time = 600;
  src_.id_cache = std::make_shared<common::IdCache>(config);

  ASSERT_EQ(Check("taro@example.test"), 1);
  std::string home;
  ASSERT_EQ(common::GetUserHome(src_, "taro", "example.test", home), common::kAccountFound);
  slapd_->Stop();
  EXPECT_EQ(Check("taro@example.test"), 1);
  EXPECT_EQ(common::GetUserHome(src_, "taro", "example.test", home), common::kAccountFound);
  EXPECT_EQ(home, "/home/taro");
  // Users never asked about cannot be looked up now.
  EXPECT_EQ(Check("hanako@example.test"), 0);
  EXPECT_EQ(common::GetUserHome(src_, "hanako", "example.test", home), common::kAccountUnreachable);
}

}  // namespace
}  // namespace orvel::receiver
