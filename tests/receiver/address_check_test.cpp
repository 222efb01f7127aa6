#include "receiver/address_check.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "common/lists/mailbox_keys.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailtext/base64.h"
#include "common/mailtext/scrambled_text.h"
#include "platform/registry/registry.h"
#include "tests/fixtures/dnsmasq_server.h"
#include "tests/platform/scratch_root.h"

namespace orvel::receiver {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSmtpIpKey = "SOFTWARE\\ORVEL\\ZEB\\Domain\\SmtpIP";

// One account-database line as the account managers write it.
std::string AccountLine(const std::string& account, const std::string& password, const std::string& full_name,
                        const std::string& group, const std::string& home) {
  std::string line =
      common::Base64Encode(account + "\t" + password + "\t" + full_name + "\t" + group + "\t" + home);
  line.resize(254, ' ');
  return line + "\r\n";
}

void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A weekday on which no mail may be sent today.
std::string OtherWeekday() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return kDays[(local.tm_wday + 3) % 7];
}

// The fixture: three local domains, one of them served only on two local
// addresses; accounts, aliases, lists, an SMTP-off marker and a time window.
class AddressCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root = root_.path();
    mailbox_.mail_in_box_dir = (root / "mail/%USERNAME%").string();
    mailbox_.domain_names_are_local = {"Example.TEST", "ip.example.test", "second.test"};
    mailbox_.program_folder = root / "prog";
    fs::create_directories(mailbox_.program_folder);

    platform::RegWriteString(kSmtpIpKey, "example.test", "");
    platform::RegWriteString(kSmtpIpKey, "ip.example.test", "127.0.0.9 127.0.0.10");

    WriteFile(root / "db/example.test.idx",
              AccountLine("Taro", common::ScrambleText("pw"), "Taro Yamada", "", "/home/taro") +
                  AccountLine("hanako", "pw", "Hanako", "second.test", "") +
                  AccountLine("offuser", "pw", "Off User", "", "") +
                  AccountLine("timed", "pw", "Timed User", "", ""));
    WriteFile(root / "db/second.test.idx", AccountLine("jiro", "pw", "Jiro", "", ""));
    WriteFile(root / "db/ip.example.test.idx", AccountLine("kenji", "pw", "Kenji", "", ""));

    WriteFile(root / "mail/offuser/$offsmtp", "");
    WriteFile(root / "mail/timed/usetime.dat", OtherWeekday() + " 00:00-23:59\r\n");

    Alias("a1", "info@example.test", "taro@example.test");
    Alias("a2", "ext@example.test", "someone@foreign.test,1");
    Alias("a3", "off@example.test", "offuser@example.test");
    List("ml@example.test", 0);
    List("news", 0);
    List("nofrom@example.test", 1);

    src_.user_manager = 0;
    src_.membership = (root / "db").string();
    src_.domain_names_are_local = mailbox_.domain_names_are_local;
    src_.mailbox = &mailbox_;
    src_.have_domain = 1;
  }

  static void Alias(const std::string& entry, const std::string& alias, const std::string& to) {
    const std::string key = std::string(common::kAliasesKey) + "\\" + entry;
    platform::RegWriteString(key, "Alias", alias);
    platform::RegWriteString(key, "MappedTo", to);
  }
  static void List(const std::string& name, std::uint32_t no_from) {
    const std::string key = std::string(common::kListsKey) + "\\" + name;
    platform::RegWriteDword(key, "WhoCanSend", 2);
    platform::RegWriteDword(key, "NoFrom", no_from);
  }

  test::ScratchRoot root_;
  common::MailboxSettings mailbox_;
  AccountSources src_;
};

TEST_F(AddressCheckTest, LocalAndUnknownAddresses) {
  struct Case {
    const char* address;
    bool recipient;
    const char* local;
    int result;
    int domain_flag;
    int list_flag;
    int alias_flag;
    const char* address_after;
    const char* full_name;
  } const cases[] = {
      // Users of the account database.
      {"taro@example.test", false, "127.0.0.1", 1, 1, 0, 0, "taro@example.test", "<Taro Yamada>"},
      {"TARO@EXAMPLE.TEST", true, "127.0.0.1", 1, 1, 0, 0, "TARO@EXAMPLE.TEST", "<Taro Yamada>"},
      {"nobody@example.test", true, "127.0.0.1", 0, 1, 0, 0, "nobody@example.test", ""},
      {"taro@foreign.test", true, "127.0.0.1", 0, 0, 0, 0, "taro@foreign.test", ""},
      {"jiro@second.test", false, "127.0.0.1", 1, 1, 0, 0, "jiro@second.test", "<Jiro>"},
      {"taro@second.test", true, "127.0.0.1", 0, 1, 0, 0, "taro@second.test", ""},
      // No domain: every local domain is searched; the record's group completes it.
      {"taro", false, "127.0.0.1", 1, 1, 0, 0, "taro", "<Taro Yamada>"},
      {"hanako", false, "127.0.0.1", 1, 1, 0, 0, "hanako@second.test", "<Hanako>"},
      // A user whose group names another domain is not a user of this one.
      {"hanako@example.test", true, "127.0.0.1", 0, 1, 0, 0, "hanako@example.test", ""},
      // A domain served on other local addresses only; entries compare whole.
      {"kenji@ip.example.test", true, "127.0.0.9", 1, 1, 0, 0, "kenji@ip.example.test", "<Kenji>"},
      {"kenji@ip.example.test", true, "127.0.0.1", 0, 0, 0, 0, "kenji@ip.example.test", ""},
      // Aliases.
      {"info@example.test", true, "127.0.0.1", 1, 1, 0, 0, "taro@example.test", "<Taro Yamada>"},
      {"ext@example.test", true, "127.0.0.1", 1, 1, 0, 1, "someone@foreign.test", ""},
      // The SMTP-off marker, unless reached through an alias.
      {"offuser@example.test", true, "127.0.0.1", 0, 1, 0, 0, "offuser@example.test", "<Off User>"},
      {"off@example.test", true, "127.0.0.1", 1, 1, 0, 0, "offuser@example.test", "<Off User>"},
      // Usage times hold for senders only.
      {"timed@example.test", false, "127.0.0.1", 0, 1, 0, 0, "timed@example.test", "<Timed User>"},
      {"timed@example.test", true, "127.0.0.1", 1, 1, 0, 0, "timed@example.test", "<Timed User>"},
      // Lists: the list itself, its request address, a list named without a
      // domain, and a list that takes no posts as a sender.
      {"ml@example.test", true, "127.0.0.1", 1, 1, 1, 0, "ml@example.test", ""},
      {"ml-request@example.test", true, "127.0.0.1", 1, 1, 0, 0, "ml-request@example.test", ""},
      {"news@second.test", true, "127.0.0.1", 1, 1, 1, 0, "news@second.test", ""},
      {"nofrom@example.test", false, "127.0.0.1", 0, 1, 0, 0, "nofrom@example.test", ""},
      {"nofrom@example.test", true, "127.0.0.1", 1, 1, 1, 0, "nofrom@example.test", ""},
      // Names that cannot be accounts.
      {"", true, "127.0.0.1", 0, 0, 0, 0, "", ""},
      {"../taro@example.test", true, "127.0.0.1", 0, 1, 0, 0, "../taro@example.test", ""},
      {"ta/ro@example.test", true, "127.0.0.1", 0, 1, 0, 0, "ta/ro@example.test", ""},
  };
  for (const Case& c : cases) {
    std::string address = c.address;
    AddressCheckMode mode;
    mode.recipient = c.recipient;
    mode.want_list = c.recipient;
    AddressCheckResult r;
    EXPECT_EQ(CheckAddress(src_, address, c.local, mode, r), c.result) << c.address << " " << c.local;
    EXPECT_EQ(r.domain_flag, c.domain_flag) << c.address << " " << c.local;
    EXPECT_EQ(r.list_flag, c.list_flag) << c.address;
    EXPECT_EQ(r.alias_flag, c.alias_flag) << c.address;
    EXPECT_EQ(address, c.address_after) << c.address;
    EXPECT_EQ(r.full_name, c.full_name) << c.address;
  }
}

TEST_F(AddressCheckTest, AliasRouteAndDomainRules) {
  std::string address = "ext@example.test";
  AddressCheckResult r;
  ASSERT_EQ(CheckAddress(src_, address, "127.0.0.1", {}, r), 1);
  EXPECT_EQ(r.route, "1");

  // Without HaveDomain a name without a domain is never accepted.
  src_.have_domain = 0;
  address = "taro";
  EXPECT_EQ(CheckAddress(src_, address, "127.0.0.1", {}, r), 0);
  address = "taro@example.test";
  EXPECT_EQ(CheckAddress(src_, address, "127.0.0.1", {}, r), 1);

  // A substring of a listed address is not that address.
  platform::RegWriteString(kSmtpIpKey, "ip.example.test", "127.0.0.10");
  address = "kenji@ip.example.test";
  EXPECT_EQ(CheckAddress(src_, address, "127.0.0.1", {}, r), 0);
  EXPECT_EQ(r.domain_flag, 0);

  EXPECT_EQ(IsSubdomainOf("mx.example.test", "EXAMPLE.test"), 1);
  EXPECT_EQ(IsSubdomainOf("example.test", "example.test"), 0);
  EXPECT_EQ(IsSubdomainOf("", "example.test"), 0);
  EXPECT_EQ(IsSubdomainOf("mx.example.test", ""), 0);
}

TEST_F(AddressCheckTest, ConfirmsUserAndHomes) {
  common::AccountRecord record;
  int found = 0;
  EXPECT_EQ(common::confirms_user(src_, "", "TARO", "", record, found), common::kAccountFound);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(record.password, "pw");  // unscrambled
  EXPECT_EQ(common::confirms_user(src_, "ip.example.test", "kenji", "127.0.0.1", record, found),
            common::kAccountNotFound);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(common::confirms_user(src_, "", "kenji", "127.0.0.9", record, found), common::kAccountFound);
  EXPECT_EQ(common::confirms_user(src_, "", "kenji", "127.0.0.1", record, found), common::kAccountNotFound);

  std::string home;
  EXPECT_EQ(common::GetUserHome(src_, "taro", "example.test", home), common::kAccountFound);
  EXPECT_EQ(home, "/home/taro");
  EXPECT_EQ(common::GetUserHome(src_, "nobody", "example.test", home), common::kAccountNotFound);
  EXPECT_EQ(home, "");
  EXPECT_EQ(common::GetUserHome(src_, "", "example.test", home), common::kAccountFound);

  // As the mailbox helpers' hook: "%home%" patterns find the account's home.
  mailbox_.mail_in_box_dir = "%HOME%/INETMAIL/INBOX";
  mailbox_.get_user_home = [this](std::string_view user, std::string_view domain, std::string& h) {
    return common::GetUserHome(src_, user, domain, h);
  };
  std::string folder;
  EXPECT_EQ(common::GetMailBoxFolder(mailbox_, "taro@example.test", folder), 1);
  EXPECT_EQ(folder, "/home/taro/INETMAIL/INBOX/");
  EXPECT_EQ(common::GetMailBoxFolder(mailbox_, "nobody@example.test", folder), 0);
}

// The host rule: an address whose domain is a host inside a local domain is
// local when the host has the local domain's address, and another host (a
// foreign recipient) when it has another one.
TEST_F(AddressCheckTest, HostInsideLocalDomain) {
  if (!test::DnsmasqServer::Available()) GTEST_SKIP() << "dnsmasq is not installed";
  test::DnsmasqServer dns("127.0.0.1");
  dns.HostRecord("example.test", "127.0.0.1");
  dns.PtrRecord("127.0.0.1", "mail.example.test");
  dns.HostRecord("mx.example.test", "127.0.0.1");
  dns.HostRecord("other.example.test", "127.0.0.2");
  ASSERT_TRUE(dns.Start());
  src_.dns_servers = dns.servers();
  WriteFile(root_.path() / "db/mx.example.test.idx", AccountLine("taro", "pw", "Taro", "", ""));

  struct Case {
    const char* address;
    int result, domain_flag, other_host;
  } const cases[] = {
      {"taro@mx.example.test", 1, 1, 0},
      {"taro@other.example.test", 0, 0, 1},
      {"taro@unknown.example.test", 0, 0, 0},
      {"taro@mx.second.test", 0, 0, 0},  // the local domain does not resolve
  };
  for (const Case& c : cases) {
    std::string address = c.address;
    AddressCheckMode mode;
    mode.recipient = true;
    AddressCheckResult r;
    EXPECT_EQ(CheckAddress(src_, address, "127.0.0.1", mode, r), c.result) << c.address;
    EXPECT_EQ(r.domain_flag, c.domain_flag) << c.address;
    EXPECT_EQ(r.other_host, c.other_host) << c.address;
  }
}

}  // namespace
}  // namespace orvel::receiver
