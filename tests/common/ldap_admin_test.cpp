// Directory administration against a real slapd (tests/fixtures/slapd_server.h),
// checked from outside with ldap-utils (ldapwhoami, ldapsearch).
#include "common/accounts/ldap_admin.h"

#include <gtest/gtest.h>

#include "common/accounts/password_digest.h"
#include "platform/process/child_process.h"
#include "platform/registry/registry.h"
#include "tests/fixtures/slapd_server.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

// Creates, renames, updates and deletes directory accounts through the administration functions
// and then checks the result independently, with ldapwhoami for passwords and ldapsearch for
// entries and group membership. All tests work on one slapd, started on first use, and nothing
// resets it between them, so entries left by one test are seen by the next. Each fixture builds
// fresh settings, which a test may alter before its calls.
constexpr const char* kDomain = "example.test";
constexpr const char* kPeople = "ou=people,dc=example,dc=test";
constexpr const char* kGroup = "cn=ZEBUsers,ou=groups,dc=example,dc=test";

TEST(DirectoryPassword, MdFiveFormUnlessAlreadyHashed) {
  EXPECT_EQ(DirectoryPasswordForm("secret"), "{MD5}Xr4ilOzQ4PCOq3aQ0qbuaQ==");  // python's hashlib
  EXPECT_EQ(DirectoryPasswordForm("{SSHA}abcdef"), "{SSHA}abcdef");
  EXPECT_EQ(DirectoryPasswordForm("{MD5}Xr4ilOzQ4PCOq3aQ0qbuaQ=="), "{MD5}Xr4ilOzQ4PCOq3aQ0qbuaQ==");
  for (const char* password : {"", "a", "a much longer password than most"}) {
    const std::string form = DirectoryPasswordForm(password);
    // An MD5 digest is 16 bytes, which base64 turns into 22 characters and two "=" signs. With the
    // five characters of "{MD5}" that makes 29, and the padding starts at 27, whatever the length
    // of the password.
    EXPECT_EQ(form.size(), 29u) << password;
    EXPECT_EQ(form.substr(27), "==") << password;
  }
}

// One directory for the test program, started when a test first needs it.
struct Directory {
  // The order of the two members matters: initialisers run in declaration order, and started calls
  // Start on the server above it.
  orvel::testing::SlapdServer server;
  bool started = server.Start();
};
// Built by the first call and destroyed when the program ends, so a run that needs no directory
// starts none.
Directory& TheDirectory() {
  static Directory directory;
  return directory;
}

class LdapAdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = &TheDirectory().server;
    if (!TheDirectory().started) GTEST_SKIP() << server_->error();
    // Accounts go below the base DN stored for the domain, because schema_dc is set to the groups
    // branch further down. With group_rdn and mail_group, schema_dc spells out kGroup.
    platform::RegWriteString("SOFTWARE\\ORVEL\\ZEB\\Domain\\BDN", kDomain, kPeople);
    s_.server.server = "127.0.0.1";
    s_.server.port = static_cast<std::uint32_t>(server_->port());
    s_.config.admin_id = orvel::testing::SlapdServer::kAdminDn;
    s_.config.admin_password = orvel::testing::SlapdServer::kAdminPassword;
    s_.config.schema_rdn = "uid";
    s_.config.schema_dc = "ou=groups,dc=example,dc=test";
    s_.config.schema_filter = "(&(objectClass=posixAccount))";
    s_.config.schema_id = "uid";
    s_.config.schema_home = "homeDirectory";
    // One try without a wait keeps the test with no connection short.
    s_.config.retry_time = 1;
    s_.config.retry_msec = 0;
    s_.schema_pw = "userPassword";
    s_.schema_name = "description";
    // The unusual capitals still have to count as a posix account, since the tests expect a
    // uidNumber for the new entries.
    s_.object_classes = "account POSIXAccount shadowAccount";
    s_.config.schema_member = "member";
    s_.mail_group = "ZEBUsers";
    s_.group_rdn = "cn";
  }

  // An ldap-utils command; its output, or "exit N" when it failed.
  static std::string Ldap(std::vector<std::string> argv) {
    platform::SpawnOptions options;
    options.argv = std::move(argv);
    options.search_path = true;
    options.pipe_stdout = true;
    options.stderr_to_null = true;
    const platform::RunResult r = platform::RunProcess(options, {}, 30'000);
    // The tools exit with the LDAP result code, so a test can tell a wrong password, "exit 49",
    // from a missing entry, "exit 32".
    if (!r.exited || r.exit_code != 0) return "exit " + std::to_string(r.exit_code);
    return r.output;
  }
  static std::string WhoAmI(const std::string& dn, const std::string& password) {
    return Ldap({"ldapwhoami", "-x", "-H", server_->uri(), "-D", dn, "-w", password});
  }
  // Reads as the administrator, by default just the entry named by base. Line wrapping is turned
  // off because ldapsearch folds long lines, and a folded DN would escape the searches for
  // "member: " and a whole DN.
  static std::string Search(const std::string& base, const std::vector<std::string>& attrs,
                            const std::string& scope = "base") {
    std::vector<std::string> argv = {"ldapsearch",
                                     "-x",
                                     "-LLL",
                                     "-o",
                                     "ldif-wrap=no",
                                     "-H",
                                     server_->uri(),
                                     "-D",
                                     orvel::testing::SlapdServer::kAdminDn,
                                     "-w",
                                     orvel::testing::SlapdServer::kAdminPassword,
                                     "-s",
                                     scope,
                                     "-b",
                                     base};
    // ldapsearch takes its first free argument as a filter only if it contains "=". Plain
    // attribute names do not, so the default filter, which matches any entry, stays in force.
    argv.insert(argv.end(), attrs.begin(), attrs.end());
    return Ldap(argv);
  }
  // The uid is inserted without escaping, so callers must pass names with no special DN
  // characters.
  static std::string Dn(const std::string& uid) { return "uid=" + uid + "," + kPeople; }

  static inline orvel::testing::SlapdServer* server_ = nullptr;
  test::ScratchRoot root_;
  LdapAdminSettings s_;
};

TEST_F(LdapAdminTest, AddedPosixAccountBindsWithSafeIdsAndJoinsTheMailGroup) {
  // The first name is the account to look for, the second the name it should have; equal names add
  // it or update it in place. The optional arguments are password, full name and home directory.
  ASSERT_EQ(SetLDAPUserList(s_, kDomain, "saburo", "saburo", std::string("saburo-pass"), std::nullopt,
                            std::string("/home/saburo")),
            0);
  EXPECT_EQ(WhoAmI(Dn("saburo"), "saburo-pass"), "dn:" + Dn("saburo") + "\n");
  EXPECT_EQ(WhoAmI(Dn("saburo"), "wrong"), "exit 49");

  const std::string entry = Search(Dn("saburo"), {"uidNumber", "gidNumber", "loginShell", "userPassword"});
  // The fixture's accounts use 10001..10004: the next free number of the range.
  EXPECT_NE(entry.find("uidNumber: 10005\n"), std::string::npos) << entry;
  // These numbers hold only while no earlier test has added a posix account to the shared
  // directory, so this test has to run before the rename test, which leaves one behind.
  EXPECT_NE(entry.find("gidNumber: 10005\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("loginShell: /usr/sbin/nologin\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("userPassword:: "), std::string::npos) << entry;  // {MD5}, base64 in LDIF
  EXPECT_EQ(entry.find("saburo-pass"), std::string::npos);
  EXPECT_NE(Search(kGroup, {"member"}).find("member: " + Dn("saburo") + "\n"), std::string::npos);

  EXPECT_EQ(TestLDAPBind(s_, kDomain, "Saburo", "saburo-pass"), 1);
  EXPECT_EQ(TestLDAPBind(s_, kDomain, "saburo", "wrong"), 0);
  EXPECT_EQ(TestLDAPBind(s_, kDomain, "saburo", ""), 0);
  LdapAccount account;
  // The lookup ignores case, but the account comes back as the directory spells it.
  ASSERT_EQ(ReadLDAPUser(s_, kDomain, "SABURO", account), 1);
  EXPECT_EQ(account.account, "saburo");
  EXPECT_EQ(account.home, "/home/saburo");
  EXPECT_EQ(FindLDAPAccount(s_, kDomain, "saburo"), kLdapAccountExists);
  EXPECT_EQ(FindLDAPAccount(s_, kDomain, "nobody"), kLdapAccountMissing);

  // A second account takes the next number; an update keeps the number.
  ASSERT_EQ(
      SetLDAPUserList(s_, kDomain, "goro", "goro", std::string("goro-pass"), std::nullopt, std::nullopt), 0);
  EXPECT_NE(Search(Dn("goro"), {"uidNumber"}).find("uidNumber: 10006\n"), std::string::npos);
  // The same call now finds the entry and modifies it. Taking a new number here would detach the
  // account from files that belong to the old one.
  ASSERT_EQ(SetLDAPUserList(s_, kDomain, "goro", "goro", std::string("goro-new"), std::nullopt,
                            std::string("/srv/goro")),
            0);
  EXPECT_NE(Search(Dn("goro"), {"uidNumber"}).find("uidNumber: 10006\n"), std::string::npos);
  EXPECT_EQ(WhoAmI(Dn("goro"), "goro-new"), "dn:" + Dn("goro") + "\n");

  ASSERT_EQ(DeleteLDAPUser(s_, kDomain, "goro"), 0);
  EXPECT_EQ(Search(Dn("goro"), {"uid"}), "exit 32");  // no such object
  EXPECT_EQ(Search(kGroup, {"member"}).find(Dn("goro")), std::string::npos);
}

TEST_F(LdapAdminTest, RenameMovesTheEntryAndKeepsTheGroupMembership) {
  ASSERT_EQ(
      SetLDAPUserList(s_, kDomain, "shiro", "shiro", std::string("shiro-pass"), std::nullopt, std::nullopt),
      0);
  ASSERT_EQ(
      SetLDAPUserList(s_, kDomain, "shiro", "shiro2", std::string("shiro2-pass"), std::nullopt, std::nullopt),
      0);
  EXPECT_EQ(Search(Dn("shiro"), {"uid"}), "exit 32");
  EXPECT_EQ(WhoAmI(Dn("shiro2"), "shiro2-pass"), "dn:" + Dn("shiro2") + "\n");
  // A member value is a full DN, so moving the entry alone would leave the group pointing at a
  // name that no longer exists. Both halves are checked: the new DN is there and the old one is
  // gone.
  const std::string members = Search(kGroup, {"member"});
  EXPECT_NE(members.find("member: " + Dn("shiro2") + "\n"), std::string::npos) << members;
  EXPECT_EQ(members.find("member: " + Dn("shiro") + "\n"), std::string::npos) << members;
  // Renaming onto an existing entry is the directory's refusal.
  EXPECT_EQ(SetLDAPUserList(s_, kDomain, "shiro2", "taro", std::nullopt, std::nullopt, std::nullopt),
            LDAP_ALREADY_EXISTS);
}

TEST_F(LdapAdminTest, AnUpdateOfANonPosixEntryReplacesOnlyWhatIsGiven) {
  s_.object_classes = "inetOrgPerson";
  // The filter has to follow the object class, otherwise the second call would not find the entry
  // it should update.
  s_.config.schema_filter = "(&(objectClass=inetOrgPerson))";
  ASSERT_EQ(SetLDAPUserList(s_, kDomain, "rokuro", "rokuro", std::string("roku-pass"),
                            std::string("Rokuro Ito"), std::nullopt),
            0);
  // The class inetOrgPerson requires sn and cn, which the caller never passes, so the add has to
  // fill them in itself.
  const std::string added = Search(Dn("rokuro"), {"sn", "description", "cn"});
  EXPECT_NE(added.find("sn: Rokuro\n"), std::string::npos) << added;
  EXPECT_NE(added.find("description: Rokuro Ito\n"), std::string::npos) << added;
  // Adding again finds the entry and replaces the full name alone.
  ASSERT_EQ(
      SetLDAPUserList(s_, kDomain, "rokuro", "rokuro", std::nullopt, std::string("R. Ito"), std::nullopt), 0);
  EXPECT_NE(Search(Dn("rokuro"), {"description"}).find("description: R. Ito\n"), std::string::npos);
  // No password was given in the second call, so the first one must still bind.
  EXPECT_EQ(WhoAmI(Dn("rokuro"), "roku-pass"), "dn:" + Dn("rokuro") + "\n");
}

TEST_F(LdapAdminTest, AHostileIdChangesNothing) {
  // A dump of the whole tree, compared again at the end, catches a change to any entry and not
  // just to the one named.
  const std::string before = Search("dc=example,dc=test", {"*"}, "sub");
  const std::string hostile = "*)(uid=*";
  EXPECT_EQ(SetLDAPUserList(s_, kDomain, hostile, hostile, std::string("x"), std::nullopt, std::nullopt),
            kLdapAdminRefusedName);
  // Here only the new name is bad, so both names must be checked before anything is written.
  EXPECT_EQ(SetLDAPUserList(s_, kDomain, "taro", hostile, std::string("x"), std::nullopt, std::nullopt),
            kLdapAdminRefusedName);
  EXPECT_EQ(DeleteLDAPUser(s_, kDomain, hostile), kLdapAdminRefusedName);
  EXPECT_EQ(DeleteLDAPUser(s_, kDomain, "*"), kLdapAdminRefusedName);
  EXPECT_EQ(FindLDAPAccount(s_, kDomain, hostile), kLdapAdminRefusedName);
  LdapAccount account;
  EXPECT_EQ(ReadLDAPUser(s_, kDomain, hostile, account), kLdapAdminRefusedName);
  // A login test has no separate code for a refused name; it answers 0, as for a wrong password.
  EXPECT_EQ(TestLDAPBind(s_, kDomain, hostile, "taro-pass"), 0);
  EXPECT_EQ(Search("dc=example,dc=test", {"*"}, "sub"), before);
}

TEST_F(LdapAdminTest, NoConnectionIsAFailureNeverAnAnswer) {
  s_.server.port = 1;  // nothing listens there
  EXPECT_EQ(FindLDAPAccount(s_, kDomain, "taro"), kLdapAdminNoConnection);
  LdapAccount account;
  EXPECT_EQ(ReadLDAPUser(s_, kDomain, "taro", account), kLdapAdminNoConnection);
  // "x" is an acceptable name, so the result comes from the connection and not from the name
  // check.
  EXPECT_EQ(SetLDAPUserList(s_, kDomain, "x", "x", std::string("x"), std::nullopt, std::nullopt),
            kLdapAdminNoConnection);
  EXPECT_EQ(DeleteLDAPUser(s_, kDomain, "taro"), kLdapAdminNoConnection);
  std::string out;
  EXPECT_EQ(SearchLDAPValues(s_, kPeople, "(uid=taro)", "uid", out), kLdapAdminNoConnection);
  // The exception among these calls: a login test reports 0 here too, so its caller cannot tell an
  // unreachable server from a wrong password.
  EXPECT_EQ(TestLDAPBind(s_, kDomain, "taro", "taro-pass"), 0);
}

}  // namespace
}  // namespace orvel::common
