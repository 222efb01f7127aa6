// The local address check against the machine's own accounts: accounts and
// groups made by the test, the mail group and one group per mail domain.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>

#include "platform/process/child_process.h"
#include "receiver/address_check.h"
#include "tests/platform/scratch_root.h"

namespace orvel::receiver {
namespace {

int RunCommand(std::vector<std::string> argv) {
  platform::SpawnOptions o;
  o.argv = std::move(argv);
  o.search_path = true;
  o.stderr_to_null = true;
  const platform::RunResult r = platform::RunProcess(o, {}, 30000);
  return r.exited ? r.exit_code : -1;
}

class SystemAccounts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0) return;
    const std::string sfx = std::to_string(getpid() % 100000);
    mail_group_ = "orvzeb" + sfx;
    d1_ = "d1-" + sfx + ".test";
    d2_ = "d2-" + sfx + ".test";
    u1_ = "orvua" + sfx;
    u2_ = "orvub" + sfx;
    u3_ = "orvuc" + sfx;
    ready_ = RunCommand({"groupadd", mail_group_}) == 0 && RunCommand({"groupadd", d1_}) == 0 &&
             RunCommand({"groupadd", d2_}) == 0 &&
             RunCommand({"useradd", "-M", "-d", "/nonexistent/" + u1_, "-c", "User One", "-G", mail_group_,
                         u1_}) == 0 &&
             RunCommand({"useradd", "-M", "-d", "/nonexistent/" + u2_, "-c", "User Two,,,", "-G",
                         mail_group_ + "," + d1_, u2_}) == 0 &&
             RunCommand({"useradd", "-M", "-d", "/nonexistent/" + u3_, "-G", d1_, u3_}) == 0;
  }
  static void TearDownTestSuite() {
    if (geteuid() != 0) return;
    for (const std::string& u : {u1_, u2_, u3_}) RunCommand({"userdel", u});
    for (const std::string& g : {mail_group_, d1_, d2_}) RunCommand({"groupdel", g});
  }

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "accounts can only be made as root";
    ASSERT_TRUE(ready_) << "the test accounts could not be made";
    mailbox_.mail_in_box_dir = (root_.path() / "mail/%USERNAME%").string();
    mailbox_.domain_names_are_local = {d1_, d2_};
    src_.user_manager = 1;
    src_.mail_group = mail_group_;
    src_.mailbox = &mailbox_;
    src_.ad_retry_time = 2;
    src_.ad_retry_msec = 10;
  }

  int Check(const std::string& user, const std::string& domain, std::string* full_name = nullptr) {
    std::string address = user + "@" + domain;
    AddressCheckMode mode;
    mode.recipient = true;
    AddressCheckResult r;
    const int result = CheckAddress(src_, address, "127.0.0.1", mode, r);
    if (full_name != nullptr) *full_name = r.full_name;
    return result;
  }

  static inline bool ready_ = false;
  static inline std::string mail_group_, d1_, d2_, u1_, u2_, u3_;
  test::ScratchRoot root_;
  common::MailboxSettings mailbox_;
  AccountSources src_;
};

TEST_F(SystemAccounts, MailGroupAndDomainGroups) {
  std::string name;
  // A mail user without a domain group serves every local domain.
  EXPECT_EQ(Check(u1_, d1_, &name), 1);
  EXPECT_EQ(name, "<User One>");
  EXPECT_EQ(Check(u1_, d2_), 1);
  // A mail user in a domain-named group serves that domain only.
  EXPECT_EQ(Check(u2_, d1_, &name), 1);
  EXPECT_EQ(name, "<User Two>");
  EXPECT_EQ(Check(u2_, d2_), 0);
  // Not in the mail group, or no account at all.
  EXPECT_EQ(Check(u3_, d1_), 0);
  EXPECT_EQ(Check("orvnobody" + std::to_string(getpid()), d1_), 0);
  EXPECT_EQ(Check("-" + u1_, d1_), 0);

  std::string home;
  EXPECT_EQ(common::GetUserHome(src_, u1_, d1_, home), common::kAccountFound);
  EXPECT_EQ(home, "/nonexistent/" + u1_);
  EXPECT_EQ(common::GetUserHome(src_, "orvnobody" + std::to_string(getpid()), d1_, home),
            common::kAccountNotFound);
}

TEST_F(SystemAccounts, CachedGroupsAnswerWhileFresh) {
  common::IdCacheConfig config;
  config.folder = root_.path() / "spool/adrs";
  config.live_time = 600;
  src_.id_cache = std::make_shared<common::IdCache>(config);
  // The setting may spell the group otherwise than the system does.
  for (char& c : src_.mail_group) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  std::string name;
  ASSERT_EQ(Check(u2_, d1_, &name), 1);
  ASSERT_EQ(RunCommand({"gpasswd", "-d", u2_, mail_group_}), 0);
  // The cache still knows the groups and the full name.
  EXPECT_EQ(Check(u2_, d1_, &name), 1);
  EXPECT_EQ(name, "<User Two>");
  EXPECT_EQ(Check(u2_, d2_), 0);
  // The account source itself no longer does.
  src_.id_cache = nullptr;
  EXPECT_EQ(Check(u2_, d1_), 0);
  RunCommand({"gpasswd", "-a", u2_, mail_group_});
}

}  // namespace
}  // namespace orvel::receiver
