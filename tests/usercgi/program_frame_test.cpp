/*
 * Runs the whole CGI program in process and judges it by its response text. Web builds a browser's
 * environment, Post adds the form headers and the body, and Run hands both to RunUserCgi together
 * with a work folder holding orvl-manager.ini; StatusOf and Body then cut the response apart. The
 * tests follow a request through the checks on Referer, login, form token, input and passwords to
 * the page it gets. Requests within one test share what lies on disk and in the registry, such as
 * the token key and the list of locked-out addresses, so settings must be written before the
 * request that depends on them.
 */
#include "usercgi/program_frame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "common/accounts/domain_store.h"
#include "common/mailtext/scrambled_text.h"
#include "common/settings/admin_settings.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"
#include "tests/usercgi/cgi_test_support.h"
#include "usercgi/form_token.h"

namespace orvel::usercgi {
namespace {

namespace fs = std::filesystem;
using test::Env;

// SysPassword is stored under this key in scrambled form. The fixture does not write it, so a test
// that needs a system password has to.
constexpr const char* kSecur = "SOFTWARE\\TRALM\\ZEB\\Secur";

// One installation: settings, orvl-manager.ini, templates of two sets.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = root_.path() / "work";
    fs::create_directories(work_);
    fs::create_directories(root_.path() / "tpl" / "admman");
    fs::create_directories(root_.path() / "tpl" / "users");
    // Defines the logins that the tests rely on: boss is an administrator, dom administers
    // dom.example alone. The other lines name the template folder and the URL path that the
    // settings list shows.
    std::ofstream(work_ / "orvl-manager.ini")
        << "'templates\nfolder=" << (root_.path() / "tpl").string()
        << "\nurlpath=/cgi/orvlusercgi\nadmin=boss\ndomadmin=dom dom.example\n";
    for (const char* set : {"admman", "users"}) {
      for (const char* page : {"index_l.html", "index_l_admin.html"}) {
        // The first line names the page and its set, so a test can tell from the body which
        // template was served. The form tag is where a token is expected, and "[%s]" takes the
        // message.
        std::ofstream(root_.path() / "tpl" / set / page)
            << page << " " << set << "\n<FORM METHOD=\"POST\">[%s]<!--sysmess-->\n";
      }
    }
    // The folder of this program path is where the lockout list is written, so the lockout test
    // looks for it in prog.
    platform::RegWriteString("SYSTEM\\CurrentControlSet\\Services\\ORVLRS", "ImagePath",
                             (root_.path() / "prog" / "orvlrs").string());
    fs::create_directories(root_.path() / "prog");
  }

  std::string Run(Env env, const std::string& body = {}, std::vector<std::string> args = {}) {
    const RequestSource source = test::SourceOf(std::move(env), body, std::move(args));
    std::stringstream out;
    // The program returns 0 for a refused request as well; a refusal shows only in the response.
    EXPECT_EQ(RunUserCgi(source, out, work_), 0);
    return out.str();
  }

  // A browser's request: same-site Referer, the given login and set.
  Env Web(const std::string& method, const std::string& set, const std::string& login) {
    Env env = {{"GATEWAY_INTERFACE", "CGI/1.1"},
               {"REQUEST_METHOD", method},
               {"PATH_INFO", set},
               {"SERVER_NAME", "mail.example"},
               {"SERVER_PORT", "8080"},
               {"REMOTE_ADDR", "127.0.0.9"},
               {"HTTP_REFERER", "http://MAIL.example:8080/cgi/orvlusercgi/admman/"}};
    // Without a login the variable is left out altogether, not set to an empty text.
    if (!login.empty()) env["REMOTE_USER"] = login;
    return env;
  }

  std::string Post(const std::string& set, const std::string& login, const std::string& body) {
    Env env = Web("POST", set, login);
    env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    env["CONTENT_LENGTH"] = std::to_string(body.size());
    return Run(env, body);
  }

  // Makes a token with the key file that the program itself uses, so the program accepts it. A
  // token is bound to one login, one template set and the time it was made, and a test has to pass
  // the same login and set that its request carries.
  std::string Token(const std::string& login, const std::string& set) {
    auto key = LoadFormTokenKey(FormTokenKeyPath());
    EXPECT_TRUE(key.has_value());
    return MakeFormToken(*key, login, set, std::time(nullptr));
  }

  // Takes the three digits after "Status: ", which is 8 characters long. A response without that
  // line, as for CGI/1.0, gives an empty text.
  static std::string StatusOf(const std::string& response) {
    const std::size_t at = response.find("Status: ");
    if (at == std::string::npos) return "";
    return response.substr(at + 8, 3);
  }
  // The header ends at the first empty line. A response without one is returned whole.
  static std::string Body(const std::string& response) {
    const std::size_t at = response.find("\n\n");
    return at == std::string::npos ? response : response.substr(at + 2);
  }

  orvel::test::ScratchRoot root_;
  fs::path work_;
};

TEST_F(FrameTest, BannerWithTheSettingsListForLocalRequestsOnly) {
  Env env = Web("GET", "/admman/", "boss");
  const std::string remote = Run(env);  // no QUERY_STRING: no fields, no mode
  EXPECT_EQ(Body(remote), "ORVLUser 4.47-jp. \r\n");
  env["REMOTE_ADDR"] = "127.0.0.1";
  const std::string local = Body(Run(env));
  // rfind with position 0 can only match at the start, so this asks whether the body begins with
  // the banner followed by the list.
  EXPECT_EQ(local.rfind("ORVLUser 4.47-jp. \r\n<BR>\r\n--------- Configuration list", 0), 0u) << local;
  EXPECT_NE(local.find("URL Start Path =/cgi/orvlusercgi"), std::string::npos);
}

TEST_F(FrameTest, RefererMustNameThisServer) {
  // The host has to match as a whole and in any case, while the port may be missing. A longer name
  // that begins with this server's, the name inside a path, or a text without a scheme does not
  // count.
  struct Case {
    const char* referer;
    bool page;
  } const cases[] = {
      {"http://MAIL.EXAMPLE:8080/x", true},
      {"https://mail.example/x", true},
      {"http://mail.example.evil/x", false},
      {"http://evil.example/mail.example/", false},
      {"mail.example", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    Env env = Web("GET", "/admman/", "boss");
    env["QUERY_STRING"] = "mode=OS";
    // A null pointer stands for a request without the header, so the one that Web put in has to be
    // taken out.
    if (c.referer)
      env["HTTP_REFERER"] = c.referer;
    else
      env.erase("HTTP_REFERER");
    const std::string body = Body(Run(env));
    EXPECT_EQ(body.find("index_l.html admman") != std::string::npos, c.page) << body;
    if (!c.page) {
      EXPECT_EQ(body, "");
    }
  }
}

TEST_F(FrameTest, RolesComeFromTheWebServersLogin) {
  // An administrator may use every set here, a domain administrator only /domman/ and only for the
  // own domain, while /users/ needs no login. One foreign name in the group list is enough for a
  // refusal, even next to the own domain.
  struct Case {
    const char* set;
    const char* login;
    const char* query;
    const char* status;
  } const cases[] = {
      {"/admman/", "boss", "mode=OS", "200"},
      {"/admman/", "", "mode=OS", "403"},
      {"/admman/", "dom", "mode=OS", "403"},
      {"/admman/", "mallory", "mode=OS", "403"},
      {"/x/admman/", "", "mode=OS", "403"},  // a set named inside PATH_INFO is still that set
      {"/domman/", "dom", "mode=OS&domname=dom.example", "200"},
      {"/domman/", "dom", "mode=OS&domname=DOM.EXAMPLE&group=dom.example", "200"},
      {"/domman/", "dom", "mode=OS&domname=other.example", "403"},
      {"/domman/", "dom", "mode=OS&group=dom.example,other.example", "403"},
      {"/domman/", "boss", "mode=OS&domname=other.example", "200"},
      {"/domman/", "", "mode=OS", "403"},
      {"/users/", "", "mode=OS", "200"},
      {"/users/", "", "mode=U0", "403"},  // settings pages: administrators only
      {"/users/", "", "mode=MA", "403"},
      {"/domman/", "dom", "mode=U0", "403"},
      {"/admman/", "boss", "mode=U0", "200"},
  };
  for (const Case& c : cases) {
    Env env = Web("GET", c.set, c.login);
    env["QUERY_STRING"] = c.query;
    EXPECT_EQ(StatusOf(Run(env)), c.status) << c.set << " " << c.login << " " << c.query;
  }
}

TEST_F(FrameTest, ChangingModesNeedPostAndTheFormToken) {
  // One token serves both the GET row and the POST row, so the refusal of the GET can only be due
  // to the method.
  const std::string token = Token("boss", "/admman/");
  // Whether a token is needed depends on more than the mode: LS with next=P saves and needs one,
  // LS with next=S only shows and does not. The rows with a token of another login or set use real
  // tokens made with the right key, so they fail on the binding alone.
  struct Case {
    const char* what;
    std::string method;
    std::string query;
    const char* status;
  } const cases[] = {
      {"no token", "POST", "mode=US0", "403"},
      {"a forged token", "POST", "mode=US0&formtoken=" + std::to_string(std::time(nullptr) + 60) + "-00",
       "403"},
      {"another login's token", "POST", "mode=US0&formtoken=" + Token("dom", "/admman/"), "403"},
      {"another set's token", "POST", "mode=US0&formtoken=" + Token("boss", "/domman/"), "403"},
      {"GET with the token", "GET", "mode=US0&formtoken=" + token, "403"},
      {"the token", "POST", "mode=US0&formtoken=" + token, "200"},
      {"a saving show without a token", "POST", "mode=LS&next=P", "403"},
      {"a show without a token", "POST", "mode=LS&next=S", "200"},
      {"reading modes need none", "GET", "mode=U0", "200"},
  };
  for (const Case& c : cases) {
    Env env = Web(c.method, "/admman/", "boss");
    std::string response;
    // The fields travel in the query for GET and in the body for POST, where Post also adds the
    // content headers.
    if (c.method == "GET") {
      env["QUERY_STRING"] = c.query;
      response = Run(env);
    } else {
      response = Post("/admman/", "boss", c.query);
    }
    EXPECT_EQ(StatusOf(response), c.status) << c.what;
  }
  // An expired token.
  auto key = LoadFormTokenKey(FormTokenKeyPath());
  // Dated back by the lifetime and ten seconds more, so it has just run out. The check of the
  // earlier token below uses the same key, login and set, which leaves the age as the only
  // difference.
  const std::string old =
      MakeFormToken(*key, "boss", "/admman/", std::time(nullptr) - kFormTokenLifetime - 10);
  EXPECT_FALSE(CheckFormToken(*key, old, "boss", "/admman/", std::time(nullptr)));
  EXPECT_TRUE(CheckFormToken(*key, token, "boss", "/admman/", std::time(nullptr)));
}

TEST_F(FrameTest, PagesCarryTheToken) {
  Env env = Web("GET", "/admman/", "boss");
  env["QUERY_STRING"] = "mode=OS";
  const std::string body = Body(Run(env));
  const std::size_t at = body.find("NAME=\"formtoken\" VALUE=\"");
  ASSERT_NE(at, std::string::npos) << body;
  // 24 is the length of the searched text, from NAME up to the opening quote of the value; the
  // token runs to the next quote.
  const std::string token = body.substr(at + 24, body.find('"', at + 24) - at - 24);
  auto key = LoadFormTokenKey(FormTokenKeyPath());
  EXPECT_TRUE(CheckFormToken(*key, token, "boss", "/admman/", std::time(nullptr)));
  // The key makes valid tokens, so only the owner may read or write its file.
  EXPECT_EQ(fs::status(FormTokenKeyPath()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FrameTest, BadInputIsRefusedBeforeAnything) {
  // The line end is sent as an escape, so the check has to look at the decoded value. The next
  // request does the same with a NUL in the password.
  EXPECT_EQ(StatusOf(Post("/admman/", "boss", "mode=O&fullname=a%0D%0Ab")), "400");
  EXPECT_EQ(StatusOf(Post("/admman/", "boss", "mode=O&syspassword=a%00b")), "400");
  Env env = Web("POST", "/admman/", "boss");
  env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
  // The body that follows is only 6 bytes long, so the refusal rests on the announced length. Post
  // would have filled in the true one, which is why the environment is built by hand.
  env["CONTENT_LENGTH"] = "999999999";
  EXPECT_EQ(StatusOf(Run(env, "mode=O")), "413");
}

TEST_F(FrameTest, AccountNamesOverTheLimitAreRefusedNotCut) {
  // AccountLength 20 (the default): a 21st character would be dropped
  // into the name of another account.
  EXPECT_EQ(StatusOf(Post("/admman/", "boss", "mode=SA&id=" + std::string(20, 'k'))), "200");
  EXPECT_EQ(StatusOf(Post("/admman/", "boss", "mode=SA&id=" + std::string(21, 'k'))), "400");
  // One character more than the 255 that the field holds, so this is refused by the field's size
  // and not by the account limit.
  EXPECT_EQ(StatusOf(Post("/admman/", "boss", "mode=SA&domname=" + std::string(256, 'd'))), "400");
}

TEST_F(FrameTest, DomainAdministratorsNeedTheirDomainsOperationPassword) {
  common::AdminSettings layer(common::AdminSettingsOptions{}, 0, (root_.path() / "spool/").string());
  // The password is stored below this key in the registry, so the key is created first. Both steps
  // are asserted, because without the password the refusals below would prove nothing.
  ASSERT_EQ(layer.CreateRegKey("SOFTWARE\\TRALM\\ZEB"), 0);
  ASSERT_EQ(common::DomainStore(layer).WriteOperationPassword("dom.example", "users-pw,alias-pw,list-pw"),
            common::StoreStatus::kOk);
  platform::RegWriteDword("SOFTWARE\\ORVEL\\CGI", "AuthLockOut", 100);  // cases stay independent
  // The domain is taken from group, from domname, or from what follows the @ in an alias or list
  // name, in any case of letters. The password's three parts, split at the commas, belong to the
  // users, alias and list pages in that order: MI opens with the second part only, and MS wants
  // the whole text. MU without a domain is allowed, but once it names one it needs the password
  // too.
  struct Case {
    const char* login;
    const char* query;
    const char* status;
  } const cases[] = {
      {"dom", "mode=SA&group=dom.example&dompass=users-pw", "200"},
      {"dom", "mode=SA&group=DOM.example&domname=dom.example&dompass=users-pw", "200"},
      {"dom", "mode=SA&group=dom.example&dompass=alias-pw", "403"},  // another page's part
      {"dom", "mode=SA&group=dom.example", "403"},                   // no password
      {"dom", "mode=SA&dompass=users-pw", "403"},                    // no domain
      {"dom", "mode=MU", "200"},                                     // the page to choose one
      {"dom", "mode=MU&domname=dom.example&dompass=wrong", "403"},
      {"dom", "mode=MI&domname=dom.example&dompass=alias-pw", "200"},
      {"dom", "mode=NL&aliases=info@dom.example&dompass=alias-pw", "200"},
      {"dom", "mode=NL&aliases=info&dompass=alias-pw", "403"},  // an alias of no domain
      {"dom", "mode=LL&mlname=news@dom.example&dompass=list-pw", "200"},
      {"dom", "mode=LL&mlname=news@other.example&dompass=list-pw", "403"},
      {"dom", "mode=MS&domname=dom.example&dompass=users-pw", "403"},  // its values: the whole
      {"dom", "mode=MS&domname=dom.example&dompass=users-pw,alias-pw,list-pw", "200"},
      {"dom", "mode=O", "200"},                        // the entry page reads no domain
      {"boss", "mode=SA&group=other.example", "200"},  // administrators: the login
  };
  for (const Case& c : cases) {
    // Every row carries a valid token for its login, so a 403 cannot come from a missing one.
    const std::string body = std::string(c.query) + "&formtoken=" + Token(c.login, "/domman/");
    EXPECT_EQ(StatusOf(Post("/domman/", c.login, body)), c.status) << c.login << " " << c.query;
  }
}

TEST_F(FrameTest, EntryPageOpensWithTheSystemPassword) {
  // The program expects the stored value scrambled, so the test stores it through the same
  // function. It is written as binary with its exact length.
  const std::string scrambled = common::ScrambleText("s3cret");
  platform::RegWriteBinary(kSecur, "SysPassword", scrambled.data(), scrambled.size());
  // The menu page needs the exact password, its case included, the mode O and a set other than
  // /users/. Anything else gives the plain page, not an error status. The templates were written
  // with bare line feeds; the pages go out with CR LF.
  struct Case {
    const char* set;
    const char* body;
    const char* page;
  } const cases[] = {
      {"/admman/", "mode=O&syspassword=s3cret", "index_l_admin.html admman\r\n"},
      {"/admman/", "mode=O&syspassword=S3CRET", "index_l.html admman\r\n"},
      {"/admman/", "mode=O&syspassword=", "index_l.html admman\r\n"},
      {"/admman/", "mode=OX&syspassword=s3cret", "index_l.html admman\r\n"},
      {"/users/", "mode=O&syspassword=s3cret", "index_l.html users\r\n"},  // the users' set has no menu
  };
  for (const Case& c : cases) {
    const std::string body = Body(Post(c.set, "boss", c.body));
    // Only the part before the form is compared, because what follows contains the token, which
    // differs from run to run.
    EXPECT_EQ(body.substr(0, body.find("<FORM")), c.page) << c.body;
  }
  // A failed sign-in shows the message; a plain visit does not.
  EXPECT_NE(Body(Post("/admman/", "boss", "mode=O&syspassword=x")).find("[\x83p\x83X"), std::string::npos);
}

TEST_F(FrameTest, EmptyStoredPasswordOpensNothing) {
  // No system password was ever stored in this test. An empty entry would equal an empty stored
  // value, and that match must not open the menu.
  const std::string body = Body(Post("/admman/", "boss", "mode=O&syspassword="));
  EXPECT_EQ(body.substr(0, body.find("<FORM")), "index_l.html admman\r\n");
}

TEST_F(FrameTest, RepeatedFailuresLockTheAddressOut) {
  const std::string scrambled = common::ScrambleText("s3cret");
  platform::RegWriteBinary(kSecur, "SysPassword", scrambled.data(), scrambled.size());
  platform::RegWriteDword("SOFTWARE\\ORVEL\\CGI", "AuthLockOut", 3);
  // Three failures reach the limit set above. The fourth request brings the right password and
  // still gets the plain page, so the lockout is decided before the password counts.
  for (int i = 0; i < 3; ++i) Post("/admman/", "boss", "mode=O&syspassword=wrong");
  const std::string body = Body(Post("/admman/", "boss", "mode=O&syspassword=s3cret"));
  EXPECT_EQ(body.substr(0, body.find("<FORM")), "index_l.html admman\r\n");
  std::ifstream list(root_.path() / "prog" / "rejectwebip.dat");
  std::string line;
  std::getline(list, line);
  // The line starts with the address that Web gives, and the tab behind it shows that the address
  // is complete.
  EXPECT_EQ(line.rfind("127.0.0.9\t", 0), 0u) << line;
}

TEST_F(FrameTest, CommandLineModeOnlyOutsideAWebServer) {
  const std::string scrambled = common::ScrambleText("s3cret");
  platform::RegWriteBinary(kSecur, "SysPassword", scrambled.data(), scrambled.size());
  // Arguments alone: the administrator at a shell; no header lines.
  EXPECT_EQ(Run({}, "", {"mode=O", "syspassword=s3cret"}).substr(0, 24), "index_l_admin.html admma");
  // The same arguments handed over by a web server: a users' request.
  Env env = {{"GATEWAY_INTERFACE", "CGI/1.1"}, {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "x"}};
  const std::string web = Run(env, "", {"mode=O", "syspassword=s3cret"});
  EXPECT_EQ(web.find("index_l_admin"), std::string::npos) << web;
}

TEST_F(FrameTest, UnknownModesAndGetForPostModesEndAfterTheHeader) {
  // Modes without a page and modes that need POST end in the same way, with a complete header and
  // an empty body. The exact comparison makes sure that nothing else is written.
  for (const char* query : {"mode=Z", "mode=A", "mode=SZ", "mode=AV"}) {
    Env env = Web("GET", "/admman/", "boss");
    env["QUERY_STRING"] = query;
    const std::string response = Run(env);
    EXPECT_EQ(response, "Content-type: text/html\nStatus: 200 Orl Korrect\n\n") << query;
  }
  Env env = Web("GET", "/admman/", "boss");
  // For CGI/1.0 the Status line is left out and only the content type remains before the empty
  // line.
  env["GATEWAY_INTERFACE"] = "CGI/1.0";
  env["QUERY_STRING"] = "mode=Z";
  EXPECT_EQ(Run(env), "Content-type: text/html\n\n");
}

}  // namespace
}  // namespace orvel::usercgi
