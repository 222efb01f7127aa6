// The account modes with the directory as the account source, against a
// real slapd (tests/fixtures/slapd_server.h), checked with ldapwhoami.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "common/accounts/domain_store.h"
#include "common/settings/admin_settings.h"
#include "platform/process/child_process.h"
#include "platform/registry/registry.h"
#include "tests/fixtures/slapd_server.h"
#include "tests/platform/scratch_root.h"
#include "tests/usercgi/cgi_test_support.h"
#include "usercgi/form_token.h"
#include "usercgi/program_frame.h"

namespace orvel::usercgi {
namespace {

namespace fs = std::filesystem;
// SetUp maps example.test to this base and WhoAmI binds below it, so an account the program adds
// for that domain is found by the check only while both use the same subtree.
constexpr const char* kPeople = "ou=people,dc=example,dc=test";
constexpr const char* kZeb = "SOFTWARE\\TRALM\\ZEB";

// Runs account requests through the whole program and then asks slapd itself, by ldapwhoami,
// whether a name and password bind. A page that reports success without a change in the directory
// therefore fails the test.
class DirectoryModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is not run, so a machine where slapd cannot
    // start skips instead of failing. This has to stay first, as the port written below comes from
    // the started server.
    if (!server_.Start()) GTEST_SKIP() << server_.error();
    work_ = root_.path() / "work";
    fs::create_directories(work_);
    fs::create_directories(root_.path() / "tpl" / "admman");
    fs::create_directories(root_.path() / "tpl" / "users");
    // The temporary stream closes at the end of the statement, so the settings are on disk before
    // a request reads them. The name after admin= must match the login that Page sends for
    // /admman/.
    std::ofstream(work_ / "orvl-manager.ini")
        << "folder=" << (root_.path() / "tpl").string() << "\nurlpath=/cgi\nadmin=boss\n";
    // Each template holds nothing but the marker PAGE and its own name, which is what Page later
    // cuts out of the output.
    for (const char* set : {"admman", "users"}) {
      for (const char* page : {"ok_join", "ng_join", "ok_pass", "ng_pass", "ok_query", "ng_query", "ok_leave",
                               "ng_leave", "ng_joindata", "ok_update", "ng_update"}) {
        std::ofstream(root_.path() / "tpl" / set / (std::string(page) + ".html")) << "PAGE " << page << "\n";
      }
    }
    platform::RegWriteString("SYSTEM\\CurrentControlSet\\Services\\ORVLRS", "ImagePath",
                             (root_.path() / "prog" / "orvlrs").string());
    const std::pair<const char*, std::string> values[] = {
        {"Membership", "127.0.0.1"},
        {"LDAPAdminID", orvel::testing::SlapdServer::kAdminDn},
        {"LDAPAdminPW", orvel::testing::SlapdServer::kAdminPassword},
        {"LDAPSchemaRDN", "uid"},
        {"LDAPSchemaDC", "ou=groups,dc=example,dc=test"},
        {"LDAPSchemaFilter", "(&(objectClass=posixAccount))"},
        {"LDAPSchemaID", "uid"},
        {"LDAPSchemaHome", "homeDirectory"},
        {"LDAPSchemaPW", "userPassword"},
        {"LDAPSchemaName", "description"},
        {"LDAPSchemaObjectClass", "account POSIXAccount shadowAccount"},
        {"LDAPSchemaMember", "member"},
        {"MailInBoxDir", (root_.path() / "mail" / "%USERNAME%").string()},
    };
    for (const auto& [name, value] : values) platform::RegWriteString(kZeb, name, value);
    platform::RegWriteDword(kZeb, "LDAPPort", static_cast<std::uint32_t>(server_.port()));
    platform::RegWriteDword(kZeb, "UserManager", 1);
    platform::RegWriteDword(kZeb, "LDAP", 1);
    platform::RegWriteString("SOFTWARE\\ORVEL\\ZEB\\Domain\\BDN", "example.test", kPeople);
    // The layer serves only to register the domain and is gone when SetUp returns; the requests
    // find the domain through what was stored.
    common::AdminSettings layer(common::AdminSettingsOptions{}, 0, (root_.path() / "spool/").string());
    common::DomainStore(layer).AddLocalDomain("example.test");
  }

  // Posts a form and returns the name of the template answered with, or "(none)" when the output
  // holds no marker. /admman/ is sent as boss; any other set goes without REMOTE_USER and with an
  // empty login in its token.
  std::string Page(const std::string& set, const std::string& body) {
    test::Env env = {{"GATEWAY_INTERFACE", "CGI/1.1"},
                     {"REQUEST_METHOD", "POST"},
                     {"PATH_INFO", set},
                     {"SERVER_NAME", "mail.test"},
                     {"REMOTE_ADDR", "127.0.0.9"},
                     {"HTTP_REFERER", "http://mail.test/cgi"},
                     {"CONTENT_TYPE", "application/x-www-form-urlencoded"}};
    const std::string login = set == "/admman/" ? "boss" : "";
    if (!login.empty()) env["REMOTE_USER"] = login;
    std::string full = body;
    // The token is made for the same login and set as the request carries. If one of them changes,
    // the other has to follow.
    if (auto key = LoadFormTokenKey(FormTokenKeyPath()))
      full += "&formtoken=" + MakeFormToken(*key, login, set, std::time(nullptr));
    // Measured after the token is appended; the length of the bare body would cut the token off.
    env["CONTENT_LENGTH"] = std::to_string(full.size());
    std::stringstream out;
    EXPECT_EQ(RunUserCgi(test::SourceOf(env, full), out, work_), 0);
    const std::string text = out.str();
    const std::size_t at = text.find("PAGE ");
    // With the marker at 40 and the line end at 52, the name starts at 45 and has 52 - 40 - 5 = 7
    // characters, as in ok_join.
    return at == std::string::npos ? "(none)" : text.substr(at + 5, text.find_first_of("\r\n", at) - at - 5);
  }

  // True when a simple bind as this uid succeeds. False covers a refused bind and also a tool that
  // did not run to its end, so the refusals below stand next to a bind that works.
  bool WhoAmI(const std::string& uid, const std::string& password) {
    platform::SpawnOptions options;
    options.argv = {"ldapwhoami", "-x",    "-H", server_.uri(), "-D", "uid=" + uid + "," + kPeople,
                    "-w",         password};
    options.search_path = true;
    options.pipe_stdout = true;
    options.stderr_to_null = true;
    const platform::RunResult r = platform::RunProcess(options, {}, 30'000);
    return r.exited && r.exit_code == 0;
  }

  orvel::testing::SlapdServer server_;
  orvel::test::ScratchRoot root_;
  fs::path work_;
};

// One account's life in order: kim is added, gets a second password, becomes kimberly and is
// deleted. Each step builds on the entry the step before left, so the requests cannot be
// reordered.
TEST_F(DirectoryModesTest, AddChangePasswordAndDeleteADirectoryAccount) {
  const std::string who = "group=example.test&id=kim";
  ASSERT_EQ(Page("/admman/", "mode=A&" + who + "&newpass=Kim-pw-1&fullname=Kim"), "ok_join");
  EXPECT_TRUE(WhoAmI("kim", "Kim-pw-1"));
  EXPECT_EQ(Page("/admman/", "mode=A&" + who + "&newpass=Kim-pw-1"), "ng_join");
  EXPECT_EQ(Page("/admman/", "mode=Q&" + who), "ok_query");
  // An asterisk is a wildcard in an LDAP filter. Such an id ends on ng_joindata, not on the
  // ng_join that the duplicate above gets.
  EXPECT_EQ(Page("/admman/", "mode=A&group=example.test&id=a*&newpass=x"), "ng_joindata");
  // The domain's users, as the filter finds them below the domain's base.
  std::stringstream listed;
  // An empty environment with arguments makes this a command-line run. taro and hanako are not
  // added here; they come with the server's data.
  RunUserCgi(test::SourceOf({}, "", {"mode=QL", "domname=example.test"}), listed, work_);
  for (const char* uid : {"taro\n", "hanako\n", "kim\n"}) {
    EXPECT_NE(listed.str().find(uid), std::string::npos) << listed.str();
  }

  // Ends in an open oldpass= so that each use below appends its own old password: a wrong one,
  // none, or the right one.
  const std::string change = "mode=P&" + who + "&newpass=Kim-pw-2&renewpass=Kim-pw-2&oldpass=";
  EXPECT_EQ(Page("/users/", change + "wrong"), "ng_pass");
  // The directory's password changes only with the old one, on every set.
  EXPECT_EQ(Page("/admman/", change), "ng_pass");
  EXPECT_EQ(Page("/users/", change + "Kim-pw-1"), "ok_pass");
  // Both sides are checked, since a change that merely added a second password would still let the
  // old one bind.
  EXPECT_FALSE(WhoAmI("kim", "Kim-pw-1"));
  EXPECT_TRUE(WhoAmI("kim", "Kim-pw-2"));

  // A new name: refused onto an existing account, else the entry moves.
  EXPECT_EQ(Page("/admman/", "mode=AU&" + who + "&newid=taro&fullname=K"), "ng_update");
  // The request carries no password, so the bind as kimberly with Kim-pw-2 shows that the password
  // moved along with the entry.
  EXPECT_EQ(Page("/admman/", "mode=AU&" + who + "&newid=kimberly&fullname=K"), "ok_update");
  EXPECT_TRUE(WhoAmI("kimberly", "Kim-pw-2"));
  EXPECT_FALSE(WhoAmI("kim", "Kim-pw-2"));

  // Spelled out instead of using who, which still names kim.
  EXPECT_EQ(Page("/admman/", "mode=D&group=example.test&id=kimberly"), "ok_leave");
  EXPECT_FALSE(WhoAmI("kimberly", "Kim-pw-2"));
  EXPECT_EQ(Page("/admman/", "mode=Q&group=example.test&id=kimberly"), "ng_query");
}

}  // namespace
}  // namespace orvel::usercgi
