// The account resolution every program shares: what each program's record
// changes for the same installation, directory entries cached per domain,
// and the user confirmation of the mail readers with the own account
// database (which names may be looked up, where an account is found, and
// what CheckUser answers for passwords, lock-outs, the POP3-off marker and
// the hours of use).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/accounts/accounts.h"
#include "common/accounts/lockout_list.h"
#include "common/mailtext/base64.h"
#include "platform/registry/registry.h"
#include "tests/fixtures/slapd_accounts.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

namespace fs = std::filesystem;

std::string AccountLine(const std::string& account, const std::string& password) {
  std::string line = Base64Encode(account + "\t" + password + "\t\t\t");
  line.resize(254, ' ');
  return line + "\r\n";
}

class UserConfirmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = root_.path() / "db";
    fs::create_directories(db_);
    std::ofstream(db_ / "example.test.idx", std::ios::binary)
        << AccountLine("taro", "secret") << AccountLine("both", "in-example");
    std::ofstream(db_ / "other.test.idx", std::ios::binary)
        << AccountLine("both", "in-other") << AccountLine("hanako", "pw2");
    platform::RegWriteString("SOFTWARE\\ORVEL\\ZEB\\Domain\\Pop3IP", "example.test", "127.0.0.1");
    platform::RegWriteString("SOFTWARE\\ORVEL\\ZEB\\Domain\\Pop3IP", "other.test", "127.0.0.2");

    lockout_ = LockoutConfigFor(LockoutService::kPop3, root_.path() / "prog", root_.path() / "spool");
    fs::create_directories(root_.path() / "prog");
    lockout_.auth_lock_out = 3;

    s_ = AccountSettingsFor(kPop3Accounts);
    s_.user_manager = 0;
    s_.membership = db_.string();
    s_.domain_names_are_local = {"example.test", "other.test"};
    s_.lockout = &lockout_;
    s_.off_marker = "$offpop3";
    s_.mailbox_folder = [this](std::string_view user, std::string_view, std::string& folder) {
      const ClientUserName name = SplitClientUserName(user);
      folder = (root_.path() / "mail" / name.account).string() + "/";
      fs::create_directories(folder);
      return 1;
    };
  }
  std::string Folder(const std::string& account) const {
    return (root_.path() / "mail" / account).string() + "/";
  }
  int Check(std::string user, const std::string& password, const std::string& local = "127.0.0.1") {
    return CheckUser(s_, user, password, local, "192.0.2.7");
  }

  test::ScratchRoot root_;
  fs::path db_;
  LockoutConfig lockout_;
  AccountSettings s_;
};

TEST(ClientUserNames, OnlyPlainNamesOfLocalDomainsAreLookedUp) {
  const std::vector<std::string> local = {"example.test"};
  const struct {
    const char* user;
    int acceptable;
  } cases[] = {
      {"taro", 1},
      {"taro@example.test", 1},
      {"taro%EXAMPLE.TEST", 1},
      {"taro@elsewhere.test", 0},
      {"", 0},
      {"../taro", 0},
      {"ta/ro@example.test", 0},
      {"taro@../x", 0},
      {"taro@example.test@x", 0},
      {"..", 0},
      {"taro\x01", 0},
      {"taro@", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAcceptableClientUser(c.user, local), c.acceptable) << c.user;
  EXPECT_EQ(IsAcceptableClientUser(std::string(257, 'a'), local), 0);
}

TEST_F(UserConfirmTest, FindsTheAccountInTheFirstDomainServedOnTheAddress) {
  AccountRecord record;
  std::string domain;
  int found = 0;
  EXPECT_EQ(confirms_user(s_, "", "BOTH", "", record, found, &domain), 0);
  EXPECT_EQ(domain, "example.test");
  EXPECT_EQ(record.password, "in-example");
  EXPECT_EQ(confirms_user(s_, "", "both", "127.0.0.2", record, found, &domain), 0);
  EXPECT_EQ(domain, "other.test");
  EXPECT_EQ(confirms_user(s_, "example.test", "hanako", "", record, found), kAccountNotFound);
  EXPECT_EQ(confirms_user(s_, "", "nobody", "", record, found), kAccountNotFound);
}

TEST_F(UserConfirmTest, PasswordsAndTheCompletedUserName) {
  // The refusals below come from one address and count together, whatever
  // the account: a limit they do not reach.
  lockout_.auth_lock_out = 10;
  std::string user = "taro";
  EXPECT_EQ(CheckUser(s_, user, "secret", "127.0.0.1", "192.0.2.7"), kCheckUserAccepted);
  EXPECT_EQ(user, "taro@example.test");
  user = "taro%example.test";
  EXPECT_EQ(CheckUser(s_, user, "secret", "", "192.0.2.7"), kCheckUserAccepted);
  EXPECT_EQ(user, "taro@example.test");
  EXPECT_EQ(Check("taro", "SECRET"), kCheckUserRefused);
  EXPECT_EQ(Check("taro", ""), kCheckUserRefused);
  EXPECT_EQ(Check("taro@elsewhere.test", "secret"), kCheckUserRefused);
  EXPECT_EQ(Check("../taro", "secret"), kCheckUserRefused);
  EXPECT_EQ(Check("hanako", "pw2", "127.0.0.2"), kCheckUserAccepted);
}

TEST_F(UserConfirmTest, RepeatedFailuresLockTheClientOutAndASuccessClearsTheCount) {
  EXPECT_EQ(Check("taro", "bad"), kCheckUserRefused);
  EXPECT_EQ(Check("taro", "secret"), kCheckUserAccepted);  // clears
  EXPECT_EQ(Check("taro", "bad"), kCheckUserRefused);
  EXPECT_EQ(Check("taro", "bad"), kCheckUserRefused);
  EXPECT_EQ(Check("taro", "bad"), kCheckUserLockedOut);
  EXPECT_EQ(HiddenMyIP(lockout_, "192.0.2.7", 1), 1);
}

TEST_F(UserConfirmTest, OffMarkerRefusesARightPasswordWithoutCountingAFailure) {
  fs::create_directories(Folder("taro"));
  std::ofstream(Folder("taro") + "$offpop3") << "";
  EXPECT_EQ(Check("taro", "secret"), kCheckUserRefused);
  EXPECT_FALSE(fs::exists(Folder("taro") + "192.0.2.7.pop3"));
  EXPECT_EQ(Check("taro", "bad"), kCheckUserRefused);
  EXPECT_TRUE(fs::exists(Folder("taro") + "192.0.2.7.pop3"));
}

TEST_F(UserConfirmTest, OutsideTheHoursOfUseARightPasswordIsRefused) {
  fs::create_directories(Folder("taro"));
  std::ofstream(Folder("taro") + "usetime.dat") << "Mon,9:00-17:00\r\n";
  std::tm monday{};
  monday.tm_wday = 1;
  monday.tm_hour = 10;
  s_.local_now = [&] { return monday; };
  EXPECT_EQ(Check("taro", "secret"), kCheckUserAccepted);
  monday.tm_hour = 18;
  EXPECT_EQ(Check("taro", "secret"), kCheckUserRefused);
}

// A secret proven outside the source (a mailbox password file, a token):
// the account must still exist, and the count, the marker and the hours
// apply as for a password.
TEST_F(UserConfirmTest, ProvenSecretsStillNeedTheAccountAndItsChecks) {
  struct Case {
    std::string user;
    bool proven;
    int result;
    std::string completed;
  } cases[] = {
      {"taro", true, kCheckUserAccepted, "taro@example.test"},
      {"taro%example.test", true, kCheckUserAccepted, "taro@example.test"},
      {"ghost@example.test", true, kCheckUserRefused, "ghost@example.test"},
      {"taro@elsewhere.test", true, kCheckUserRefused, "taro@elsewhere.test"},
      {"../taro", true, kCheckUserRefused, "../taro"},
      {"taro", false, kCheckUserRefused, "taro"},
  };
  // Each from an address of its own: the refusals of one address count
  // together, whatever the account.
  int client = 20;
  for (const Case& c : cases) {
    std::string user = c.user;
    const std::string address = "192.0.2." + std::to_string(client++);
    EXPECT_EQ(CheckUserWithProof(s_, user, c.proven, "127.0.0.1", address), c.result) << c.user;
    EXPECT_EQ(user, c.completed) << c.user;
  }
  // The failures above counted; a proof for an existing account clears.
  std::string user = "taro";
  EXPECT_EQ(CheckUserWithProof(s_, user, false, "127.0.0.1", "192.0.2.7"), kCheckUserRefused);
  EXPECT_EQ(CheckUserWithProof(s_, user, false, "127.0.0.1", "192.0.2.7"), kCheckUserRefused);
  EXPECT_EQ(CheckUserWithProof(s_, user, false, "127.0.0.1", "192.0.2.7"), kCheckUserLockedOut);
  std::ofstream(Folder("taro") + "$offpop3") << "";
  user = "taro";
  EXPECT_EQ(CheckUserWithProof(s_, user, true, "127.0.0.1", "192.0.2.9"), kCheckUserRefused);
}

// One installation seen through each program's record: the address list
// that restricts an own-database look-up, the cache folder an answer lands
// in, and how the mail group's name compares.
TEST(AccountPrograms, EachRecordGivesItsProgramsDifferences) {
  test::ScratchRoot root;
  const fs::path db = root.path() / "db";
  fs::create_directories(db);
  std::ofstream(db / "example.test.idx", std::ios::binary) << AccountLine("taro", "secret");
  const std::string domain_key = "SOFTWARE\\ORVEL\\ZEB\\Domain\\";
  platform::RegWriteString(domain_key + "SmtpIP", "example.test", "127.0.0.9");
  platform::RegWriteString(domain_key + "Pop3IP", "example.test", "127.0.0.2");
  platform::RegWriteString(domain_key + "Imap4IP", "example.test", "127.0.0.3");
  AccountSourceSettings settings;
  settings.user_manager = 0;
  settings.membership = db.string();
  settings.mail_group = "ROOT";  // the machine's group is "root"
  settings.ad_retry_time = 1;
  settings.domain_names_are_local = {"example.test"};

  struct Case {
    const char* name;
    const AccountProgram* program;
    bool found_on_smtp_address;  // the client reached 127.0.0.9
    bool found_on_pop3_address;  // the client reached 127.0.0.2
    bool mail_group_any_case;
    const char* cache_folder;
  } const cases[] = {
      {"receiver", &kReceiverAccounts, true, false, true, "adrs"},
      {"delivery agent", &kDeliveryAccounts, true, true, false, "adds"},
      {"POP3 server", &kPop3Accounts, false, true, true, "adpop"},
      {"IMAP4 server", &kImap4Accounts, true, true, true, "adimap"},
  };
  for (const Case& c : cases) {
    AccountSettings a = AccountSettingsFor(*c.program);
    ReadAccountSettings(settings, a);
    AccountRecord record;
    int found = 0;
    EXPECT_EQ(confirms_user(a, "", "taro", "127.0.0.9", record, found) == kAccountFound,
              c.found_on_smtp_address)
        << c.name;
    EXPECT_EQ(confirms_user(a, "", "taro", "127.0.0.2", record, found) == kAccountFound,
              c.found_on_pop3_address)
        << c.name;

    // The machine's accounts, with the program's cache.
    const fs::path spool = root.path() / "spool" / c.name;
    a.user_manager = 1;
    a.id_cache = std::make_shared<IdCache>(AccountCacheConfig(*c.program, spool, false, "", 600));
    std::string home;
    ASSERT_EQ(GetUserHome(a, "root", "example.test", home), kAccountFound) << c.name;
    EXPECT_FALSE(home.empty());
    std::error_code ec;
    EXPECT_FALSE(fs::is_empty(spool / c.cache_folder, ec)) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(spool), fs::directory_iterator()), 1) << c.name;
    EXPECT_EQ(LookUpMailUser(a, "root", "example.test", "").mail_group, c.mail_group_any_case) << c.name;
  }
}

// A directory account belongs to its domain: the answer cached for one
// domain never stands for the same name in another.
TEST(DirectoryCache, EntriesAreKeptPerDomain) {
  orvel::testing::SlapdServer slapd;
  if (!slapd.Start()) GTEST_SKIP() << slapd.error();
  test::ScratchRoot root;
  // The other domain's users live in a part of the tree without people.
  platform::RegWriteString("SOFTWARE\\ORVEL\\ZEB\\Domain\\BDN", "other.test", "ou=groups,dc=example,dc=test");
  for (const AccountProgram* program :
       {&kReceiverAccounts, &kDeliveryAccounts, &kPop3Accounts, &kImap4Accounts}) {
    AccountSettings a = AccountSettingsFor(*program);
    orvel::testing::UseTestDirectory(a, slapd);
    a.id_cache =
        std::make_shared<IdCache>(AccountCacheConfig(*program, root.path() / "spool", false, "", 600));

    std::string home;
    ASSERT_EQ(GetUserHome(a, "taro", "example.test", home), kAccountFound);
    EXPECT_EQ(home, "/home/taro");
    ASSERT_EQ(LookUpMailUser(a, "taro", "example.test", "").rc, kAccountFound);
    EXPECT_EQ(GetUserHome(a, "taro", "other.test", home), kAccountNotFound) << program->cache_folder;
    EXPECT_EQ(LookUpMailUser(a, "taro", "other.test", "").rc, kAccountNotFound) << program->cache_folder;
  }
}

}  // namespace
}  // namespace orvel::common
