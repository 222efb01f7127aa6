// CheckToAddress and the account sources of the delivery agent: the own
// account database, the machine's accounts with the mail group and domain
// groups, and an LDAP directory, each with the agent's ID cache; aliases,
// lists and their sending rules; names that may not become paths.
#include "delivery/recipient_resolution.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/process/child_process.h"
#include "tests/delivery/local_delivery_fixture.h"
#include "tests/fixtures/slapd_server.h"

namespace orvel::delivery::test {
namespace {

// Compared character for character with the answer of CheckToAddress, including the leading space
// and the final line break.
const std::string kUnknown =
    " Your message has encountered delivery problems to local user.\n> (Originally addressed to %s)\n";

// The template has to keep its "%s": without it find() returns npos and replace() throws
// std::out_of_range.
std::string Unknown(const std::string& address) {
  std::string text = kUnknown;
  text.replace(text.find("%s"), 2, address);
  return text;
}

// The -1 defaults are values no test expects, so an output that CheckToAddress leaves unset shows
// up as a mismatch rather than passing as 0.
struct Outcome {
  int result = -1;
  std::string to;
  std::string answer;
  int is_list = -1;
  int no_reply = -1;
};

// CheckToAddress may replace the address it is given, so it works on the copy in o.to, and callers
// can compare that with what they passed in.
Outcome Check(const std::string& from, const std::string& to) {
  Outcome o;
  o.to = to;
  o.result = CheckToAddress(from, o.to, o.answer, o.is_list, &o.no_reply);
  return o;
}

// Two account databases, one for each domain, written anew before each test. "Taro" is stored with
// a capital to show that look-ups ignore letter case, sales1 carries a group naming another
// domain, and jiro exists only under example.org.
class AccountDbRecipients : public LocalDeliveryTest {
 protected:
  void SetUp() override {
    LocalDeliveryTest::SetUp();
    WriteAccountDb("example.com", {AccountLine("Taro", "", "/home/taro", "Taro Yamada"),
                                   AccountLine("sales1", "sales.example.com"), AccountLine("hanako")});
    WriteAccountDb("example.org", {AccountLine("jiro")});
  }
};

TEST_F(AccountDbRecipients, UsersAliasesAndUnknowns) {
  struct Case {
    std::string to;
    int result;
    std::string resolved;
  } cases[] = {
      {"taro@example.com", 1, "taro@example.com"},
      {"TARO@EXAMPLE.COM", 1, "TARO@EXAMPLE.COM"},
      {"jiro@example.org", 1, "jiro@example.org"},
      {"jiro@example.com", 0, "jiro@example.com"},  // another domain's account
      {"hanako", 1, "hanako"},                      // no domain: every local domain
      {"jiro", 1, "jiro"},
      {"saburo@example.com", 0, "saburo@example.com"},
      // A record whose group names another domain does not serve the
      // domain of its file; without a domain no group test applies.
      {"sales1@example.com", 0, "sales1@example.com"},
      {"sales1", 1, "sales1"},
      // Local parts that cannot be one file name are nobody.
      {"../example.com@example.com", 0, "../example.com@example.com"},
      {"a/b@example.com", 0, "a/b@example.com"},
  };
  // A deliverable address must leave the answer empty; a refused one must quote the address as it
  // was given.
  for (const Case& c : cases) {
    const Outcome o = Check("friend@example.net", c.to);
    EXPECT_EQ(o.result, c.result) << c.to;
    EXPECT_EQ(o.to, c.resolved) << c.to;
    EXPECT_EQ(o.is_list, 0) << c.to;
    EXPECT_EQ(o.answer, c.result ? std::string() : Unknown(c.resolved)) << c.to;
  }

  // An alias counts as deliverable whatever its target; the target replaces
  // the address. Aliases of the delivery agent match their own domain only.
  AddAlias("a1", "info@example.com", "taro@example.com");
  AddAlias("a2", "gone@example.com", "nobody@example.com");
  AddAlias("a3", "sales-*@example.com", "s-*@example.org");
  // The star stands in the domain part here and must not match. As there is no account called
  // anyone either, the address ends up refused and unchanged.
  AddAlias("a4", "anyone@*", "taro@example.com");
  Outcome o = Check("x@y.z", "info@example.com");
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.to, "taro@example.com");
  o = Check("x@y.z", "gone@example.com");
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.to, "nobody@example.com");
  o = Check("x@y.z", "sales-east@example.com");
  EXPECT_EQ(o.to, "s-east@example.org");
  o = Check("x@y.z", "anyone@example.com");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.to, "anyone@example.com");
}

TEST_F(AccountDbRecipients, ListsAndTheirSenders) {
  AddList("members@example.com", {"friend@example.net", "Boss <boss@example.com>"});
  platform::RegWriteDword(ListKey("members@example.com"), "WhoCanSend", 1);
  AddList("open@example.com", {});
  platform::RegWriteDword(ListKey("open@example.com"), "WhoCanSend", 2);
  platform::RegWriteDword(ListKey("open@example.com"), "NoReply", 1);
  AddList("moderated@example.com", {"friend@example.net"});
  platform::RegWriteDword(ListKey("moderated@example.com"), "WhoCanSend", 3);
  platform::RegWriteString(ListKey("moderated@example.com"), "Moderator", "Boss@example.com");
  // No Moderator value is stored. If a missing moderator compared equal to an empty sender, the
  // null sender would be let in, and a row below rules that out.
  AddList("nomoderator@example.com", {});
  platform::RegWriteDword(ListKey("nomoderator@example.com"), "WhoCanSend", 3);
  AddList("plain", {"friend@example.net"});  // a list without a domain
  // A list named by a reserved device name is stored with the prefix, as
  // the administration programs store it; its rules are read from there.
  AddList("@con@example.com", {});
  platform::RegWriteDword(ListKey("@con@example.com"), "WhoCanSend", 2);
  platform::RegWriteDword(ListKey("@con@example.com"), "NoReply", 1);

  // is_list and no_reply are outputs apart from the result. A refused sender still gets is_list 1,
  // so the caller knows a list was addressed, while a "-request" address is accepted with is_list
  // 0, since it is not mail for the members.
  struct Case {
    std::string from, to;
    int result, is_list, no_reply;
    std::string answer;
  } cases[] = {
      {"friend@example.net", "members@example.com", 1, 1, 0, ""},
      {"FRIEND@example.net", "members@example.com", 1, 1, 0, ""},
      {"boss@example.com", "members@example.com", 1, 1, 0, ""},
      // Whole addresses only: a longer address that begins like a member's
      // is no member.
      {"friend@example.net.evil", "members@example.com", 0, 1, 0,
       "'friend@example.net.evil' is not a member or moderator of the 'members@example.com' list.\nSorry, "
       "only "
       "list members and the moderator may send mail to this list.\nYou can join the list by sending a reply "
       "to "
       "this message, with \nSUBSCRIBE members@example.com in the message body.\n"},
      {"", "members@example.com", 0, 1, 0,
       "'' is not a member or moderator of the 'members@example.com' list.\nSorry, only list members and the "
       "moderator may send mail to this list.\nYou can join the list by sending a reply to this message, "
       "with "
       "\nSUBSCRIBE members@example.com in the message body.\n"},
      {"stranger@x.y", "members-request@example.com", 1, 0, 0, ""},  // requests always
      {"stranger@x.y", "open@example.com", 1, 1, 1, ""},
      {"boss@example.com", "moderated@example.com", 1, 1, 0, ""},
      {"friend@example.net", "moderated@example.com", 0, 1, 0,
       "'friend@example.net' is not the moderator of the 'moderated@example.com' list.\nSorry, only the "
       "moderator may send mail to this list.\nYour message has been forwarded to the moderator.\n"},
      // The null sender is no moderator of a list that names none.
      {"", "nomoderator@example.com", 0, 1, 0,
       "'' is not the moderator of the 'nomoderator@example.com' list.\nSorry, only the moderator may send "
       "mail to this list.\nYour message has been forwarded to the moderator.\n"},
      {"friend@example.net", "plain@example.com", 1, 1, 0, ""},
      {"stranger@x.y", "con@example.com", 1, 1, 1, ""},
  };
  for (const Case& c : cases) {
    const Outcome o = Check(c.from, c.to);
    EXPECT_EQ(o.result, c.result) << c.from << " -> " << c.to;
    EXPECT_EQ(o.is_list, c.is_list) << c.from << " -> " << c.to;
    EXPECT_EQ(o.no_reply, c.no_reply) << c.from << " -> " << c.to;
    EXPECT_EQ(o.answer, c.answer) << c.from << " -> " << c.to;
  }
}

TEST_F(AccountDbRecipients, HomeFoldersAndGroups) {
  std::string home;
  EXPECT_EQ(common::GetUserHome(AgentAccounts(), "taro", "example.com", home), common::kAccountFound);
  EXPECT_EQ(home, "/home/taro");
  EXPECT_EQ(common::GetUserHome(AgentAccounts(), "saburo", "example.com", home), common::kAccountNotFound);
  // An empty user counts as found, with an empty home. A caller has to test the path as well as
  // the result before using it.
  EXPECT_EQ(common::GetUserHome(AgentAccounts(), "", "example.com", home), common::kAccountFound);
  EXPECT_EQ(home, "");

  // A leading star matches anyone and the text after it is ignored. Elsewhere the star stands for
  // any run of characters, even none: "s*1" takes both "sales1" and "s1". Text without a star
  // matches nobody, not even an equal name. Unlike the account look-up, this comparison respects
  // letter case.
  struct Case {
    std::string group, user;
    int matches;
  } cases[] = {
      {"*", "anyone", 1},   {"*ignored", "anyone", 1}, {"sales*", "sales1", 1}, {"sales*", "Sales1", 0},
      {"s*1", "sales1", 1}, {"s*1", "s1", 1},          {"s*x", "sales1", 0},    {"exact", "exact", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(common::GroupTextMatches(c.group, c.user), c.matches) << c.group << " " << c.user;

  std::vector<std::string> users;
  common::ExpandAccountDbGroup(AgentAccounts(), "*", "example.com",
                               [&](const std::string& u) { users.push_back(u); });
  EXPECT_EQ(users, (std::vector<std::string>{"Taro", "sales1", "hanako"}));
  users.clear();
  common::ExpandAccountDbGroup(AgentAccounts(), "sa*", "example.com",
                               [&](const std::string& u) { users.push_back(u); });
  EXPECT_EQ(users, std::vector<std::string>{"sales1"});
  users.clear();
  // The domain would lead out of the folder of databases if used as a path; the callback must not
  // be called at all.
  common::ExpandAccountDbGroup(AgentAccounts(), "*", "../x",
                               [&](const std::string& u) { users.push_back(u); });
  EXPECT_TRUE(users.empty());
}

// Returns the command's exit code, or -1 if it did not exit normally, so comparing with 0 is
// enough for success. The programs are given by bare name and need search_path.
int RunCommand(std::vector<std::string> argv) {
  platform::SpawnOptions o;
  o.argv = std::move(argv);
  o.search_path = true;
  o.stderr_to_null = true;
  const platform::RunResult r = platform::RunProcess(o, {}, 30000);
  return r.exited ? r.exit_code : -1;
}

// The machine's accounts: a mail group, a domain group, and users in them.
class SystemRecipients : public LocalDeliveryTest {
 protected:
  // Makes real accounts on the machine, once for all tests of the class, which needs root. The
  // process ID in the names keeps parallel runs apart, and the remainder limits it to five digits:
  // 4123456 gives 23456.
  static void SetUpTestSuite() {
    if (geteuid() != 0) return;
    const std::string sfx = std::to_string(getpid() % 100000);
    mail_group_ = "orvdzeb" + sfx;
    domain_ = "dd-" + sfx + ".test";
    in_mail_ = "orvdma" + sfx;
    in_domain_ = "orvdmb" + sfx;
    outside_ = "orvdmc" + sfx;
    // The chain stops at the first failure, and the groups come first because useradd -G needs
    // them to exist. One user is in the mail group only, one in the mail and the domain group, and
    // one in neither. With -M no home folder is created; the path is just recorded in the account.
    ready_ =
        RunCommand({"groupadd", mail_group_}) == 0 && RunCommand({"groupadd", domain_}) == 0 &&
        RunCommand({"useradd", "-M", "-d", "/nonexistent/" + in_mail_, "-G", mail_group_, in_mail_}) == 0 &&
        RunCommand({"useradd", "-M", "-d", "/home/" + in_domain_, "-G", mail_group_ + "," + domain_,
                    in_domain_}) == 0 &&
        RunCommand({"useradd", "-M", "-d", "/nonexistent/" + outside_, outside_}) == 0;
  }
  // Does not look at ready_, so accounts from a set-up that failed halfway are removed too.
  // Deleting one that was never made merely fails, and RunCommand's result is ignored.
  static void TearDownTestSuite() {
    if (geteuid() != 0) return;
    for (const std::string& u : {in_mail_, in_domain_, outside_}) RunCommand({"userdel", u});
    for (const std::string& g : {mail_group_, domain_}) RunCommand({"groupdel", g});
  }
  // The root check has to come before the one on ready_, which is also false when the suite set-up
  // returned early; the other way round, a run without root would fail instead of being skipped.
  void SetUp() override {
    LocalDeliveryTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "accounts can only be made as root";
    ASSERT_TRUE(ready_) << "the test accounts could not be made";
    settings().user_manager = 1;
    settings().mail_group = mail_group_;
    settings().domain_names_are_local = {"example.com", domain_};
  }

  static inline bool ready_ = false;
  static inline std::string mail_group_, domain_, in_mail_, in_domain_, outside_;
};

// Membership of the mail group makes an account a recipient. A group named like a domain then ties
// its members to that domain: in_domain_ gets mail at domain_ but not at example.com, while
// in_mail_, which is in no such group, gets it at both.
TEST_F(SystemRecipients, MailGroupDomainGroupsAndTheCache) {
  const std::string in_mail_at_domain = in_mail_ + "@" + domain_;
  const std::string in_domain_at_domain = in_domain_ + "@" + domain_;
  // The same answers are required with a live time of 0 and of 3600, refusals included, so a
  // stored answer may not differ from a fresh one.
  for (DWORD live : {0u, 3600u}) {
    settings().ad_cash_live_time = live;
    // Twice each: the second look-up may answer from the cache.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(Check("x@y.z", in_mail_ + "@example.com").result, 1) << live;
      EXPECT_EQ(Check("x@y.z", in_mail_at_domain).result, 1) << live;
      EXPECT_EQ(Check("x@y.z", in_domain_at_domain).result, 1) << live;
      EXPECT_EQ(Check("x@y.z", in_domain_ + "@example.com").result, 0) << live;
      EXPECT_EQ(Check("x@y.z", outside_ + "@example.com").result, 0) << live;
      EXPECT_EQ(Check("x@y.z", "orvdnobody@example.com").result, 0) << live;
    }
  }
  // Without this check the loop above would also pass if nothing were ever stored.
  const std::filesystem::path cache = spool_ / "adds";
  EXPECT_FALSE(Entries(cache).empty());

  // The mail group's name counts with its letter case here.
  settings().ad_cash_live_time = 0;
  std::string upper = mail_group_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The group's name is made of small letters and digits, so the capitals give a name that no
  // longer matches. The live time was set to 0 first, as a stored answer for this same address
  // could otherwise hide the change.
  settings().mail_group = upper;
  EXPECT_EQ(Check("x@y.z", in_mail_ + "@example.com").result, 0);
  // The group expansions below need the real name again.
  settings().mail_group = mail_group_;

  std::string home;
  EXPECT_EQ(common::GetUserHome(AgentAccounts(), in_domain_, domain_, home), common::kAccountFound);
  EXPECT_EQ(home, "/home/" + in_domain_);

  // Members of the mail group that may receive the domain's mail.
  std::vector<std::string> users;
  // The pattern fits all three test users; outside_ drops out because it is not in the mail group.
  // The list is sorted before comparing, so the order in which members arrive does not matter.
  common::ExpandWindowsGroup(AgentAccounts(), "orvdm*", domain_,
                             [&](const std::string& u) { users.push_back(u); });
  std::sort(users.begin(), users.end());
  EXPECT_EQ(users, (std::vector<std::string>{in_mail_, in_domain_}));
  users.clear();
  // For example.com the domain group takes effect here as well: in_domain_ is left out, in line
  // with CheckToAddress above.
  common::ExpandWindowsGroup(AgentAccounts(), "orvdm*", "example.com",
                             [&](const std::string& u) { users.push_back(u); });
  EXPECT_EQ(users, std::vector<std::string>{in_mail_});
}

// The same look-ups against a directory server that the suite starts once and all its tests share.
// A test that stops the server has to start it again before it ends.
class DirectoryRecipients : public LocalDeliveryTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new orvel::testing::SlapdServer;
    // A failed start is only recorded here; SetUp then skips each test and prints the server's own
    // error text.
    started_ = server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // user_manager is 1 as for the machine's accounts; setting ldap as well sends the look-ups to
  // the directory. The port is asked of the running server, so this can be done only after a
  // successful start.
  void SetUp() override {
    LocalDeliveryTest::SetUp();
    if (!started_) GTEST_SKIP() << "no slapd: " << server_->error();
    AgentSettings& s = settings();
    s.user_manager = 1;
    s.ldap = 1;
    s.membership = "127.0.0.1";
    s.ldap_port = static_cast<DWORD>(server_->port());
    s.ldap_admin_id = orvel::testing::SlapdServer::kAdminDn;
    s.ldap_admin_pw = orvel::testing::SlapdServer::kAdminPassword;
    s.ldap_schema_dc = "ou=people,dc=example,dc=test";
    s.ldap_schema_filter = "(&(objectClass=posixAccount))";
    s.ldap_schema_id = "uid";
    s.ldap_schema_home = "homeDirectory";
    s.ldap_schema_member = "member";
  }

  static inline orvel::testing::SlapdServer* server_ = nullptr;
  static inline bool started_ = false;
};

TEST_F(DirectoryRecipients, UsersHomesAndTheMailGroup) {
  // Both live times and two rounds, as for the machine's accounts: a stored answer must agree with
  // the directory's, for hits and misses alike.
  for (DWORD live : {0u, 3600u}) {
    settings().ad_cash_live_time = live;
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(Check("x@y.z", "taro@example.com").result, 1);
      EXPECT_EQ(Check("x@y.z", "saburo@example.com").result, 0);
      // Filter characters in a local part find nobody.
      EXPECT_EQ(Check("x@y.z", "*@example.com").result, 0);
      // Pasted as it stands into a filter such as (uid=...), this local part would close the term
      // early and add (uid=*), which matches any entry with a uid. Finding nobody shows that it is
      // treated as plain text.
      EXPECT_EQ(Check("x@y.z", "taro)(uid=*@example.com").result, 0);
    }
  }
  std::string home;
  EXPECT_EQ(common::GetUserHome(AgentAccounts(), "taro", "example.com", home), common::kAccountFound);
  EXPECT_EQ(home, "/home/taro");
  EXPECT_EQ(common::GetUserHome(AgentAccounts(), "saburo", "example.com", home), common::kAccountNotFound);

  // The group routine lists the mail group's members.
  settings().ldap_schema_dc = "ou=groups,dc=example,dc=test";
  std::vector<std::string> users;
  // Groups live under another branch than people, hence the new search base set just before. It
  // stays in force for the rest of the test.
  common::ExpandLdapGroup(AgentAccounts(), "*", "example.com",
                          [&](const std::string& u) { users.push_back(u); });
  // A directory promises no order for its results, so they are sorted before the comparison.
  std::sort(users.begin(), users.end());
  EXPECT_EQ(users, (std::vector<std::string>{"hanako", "taro"}));
  users.clear();
  common::ExpandLdapGroup(AgentAccounts(), "ha*", "example.com",
                          [&](const std::string& u) { users.push_back(u); });
  EXPECT_EQ(users, std::vector<std::string>{"hanako"});

  // A stopped directory: nobody is found, within the configured tries.
  server_->Stop();
  // The loop left the live time at 3600 with taro stored as found; a stored answer could hide that
  // the server is gone.
  settings().ad_cash_live_time = 0;
  EXPECT_EQ(Check("x@y.z", "taro@example.com").result, 0);
  // CheckToAddress gives a plain 0 here, the same as for an unknown user. GetUserHome keeps the
  // two apart: kAccountUnreachable for a silent server, kAccountNotFound for saburo earlier.
  EXPECT_EQ(common::GetUserHome(AgentAccounts(), "taro", "example.com", home), common::kAccountUnreachable);
  server_->Restart();
}

}  // namespace
}  // namespace orvel::delivery::test
