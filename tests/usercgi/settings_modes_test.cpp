// The administrator's settings modes through the whole program: what a
// save of each settings page changes in the settings store (and nothing
// else), stored passwords kept out of every page and the command-line
// list, folder values that would leave the spool refused, the rule files,
// the log list, download and deletion, and the service states.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/mailtext/scrambled_text.h"
#include "common/settings/admin_settings.h"
#include "common/settings/settings_access.h"
#include "platform/files/text_file.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"
#include "tests/usercgi/cgi_test_support.h"
#include "usercgi/form_token.h"
#include "usercgi/page_output.h"
#include "usercgi/program_frame.h"

namespace orvel::usercgi {
namespace {

namespace fs = std::filesystem;
using test::Env;

// Keys are written with backslashes here. In the store's folder tree the same key is a path with
// slashes, which is the form the expected change sets use.
constexpr const char* kRs = "SYSTEM\\CurrentControlSet\\Services\\ORVLRS";
constexpr const char* kDs = "SYSTEM\\CurrentControlSet\\Services\\ORVLDS";
constexpr const char* kZeb = "SOFTWARE\\TRALM\\ZEB";
// One character for each settings page. It completes the mode ("U3" shows a page, "US3" saves it)
// and the name of the page's mark ("setup3").
constexpr const char* kPages = "0123456789ABCDE";

// Secrets stored before every test; no page and no list may show them.
constexpr const char* kSysPassword = "Sys-Secret-1";
constexpr const char* kLdapPassword = "Ldap-Secret-2";
constexpr const char* kDeliveryPassword = "Auth-Secret-3";
constexpr const char* kClientPassword = "Notice-Secret-4";

// Runs the complete program against a scratch tree that holds its configuration, registry,
// binaries and spool. SetUp prepares a store with four known passwords, Post, Admin and Cli run
// one request each, and Store with Changed shows what a request did to the stored values.
class SettingsModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = root_.path() / "work";
    fs::create_directories(work_);
    // Defines the two logins used below: "boss" is the administrator, who posts to /admman/, and
    // "dom" administers one domain and posts to /domman/.
    std::ofstream(work_ / "orvl-manager.ini")
        << "folder=" << ORVEL_TEMPLATE_SOURCE << "\nurlpath=/cgi\nadmin=boss\ndomadmin=dom example.test\n";
    fs::create_directories(root_.path() / "bin");
    fs::create_directories(root_.path() / "spool");
    platform::RegWriteDword(kZeb, "Clustering", 0);
    // The folder of this path matters more than the file, which does not exist yet: the rule files
    // are written there, and the about page looks there for the service programs.
    platform::RegWriteString(kRs, "ImagePath", (root_.path() / "bin" / "orvlrs").string());
    // The system password is stored scrambled and as a binary value; the other three are plain
    // strings. Tests that read them back must follow the same forms.
    const std::string scrambled = common::ScrambleText(kSysPassword);
    platform::RegWriteBinary(std::string(kZeb) + "\\Secur", "SysPassword", scrambled.data(),
                             static_cast<platform::DWORD>(scrambled.size()));
    platform::RegWriteString(kZeb, "LDAPAdminPW", kLdapPassword);
    platform::RegWriteString(kDs, "SMTPAUTHPass", kDeliveryPassword);
    platform::RegWriteString("SOFTWARE\\ORVEL\\ZIRC", "SmtpPassword", kClientPassword);
  }
  // Clustering is switched through a free function and is not held in the fixture, so it is put
  // back here before another test runs.
  void TearDown() override { common::SetClustering(0); }

  // Builds one web request, runs the program on it and returns its whole output, header included.
  // The defaults describe a valid administrator's form post; passing token as false or another
  // login produces the requests that should be refused.
  std::string Post(const std::string& set, const std::string& body, const std::string& login,
                   bool token = true, const char* method = "POST") {
    Env env = {{"GATEWAY_INTERFACE", "CGI/1.1"},
               {"REQUEST_METHOD", method},
               {"PATH_INFO", set},
               {"SERVER_NAME", "mail.test"},
               {"SCRIPT_NAME", "/cgi"},
               {"REMOTE_ADDR", "127.0.0.9"},
               {"HTTP_REFERER", "http://mail.test/cgi"},
               {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
               {"REMOTE_USER", login}};
    std::string full = body;
    if (token) {
      // The token is made for this login, this set and the current time, so it must be computed
      // for each request. If no key can be loaded, the request goes out without a token, just as
      // when none was asked for.
      if (auto key = LoadFormTokenKey(FormTokenKeyPath())) {
        full += "&formtoken=" + MakeFormToken(*key, login, set, std::time(nullptr));
      }
    }
    std::string input;
    // A GET carries the fields in the query and announces no body; otherwise they form the input
    // and the length includes the appended token.
    if (std::string(method) == "GET") {
      env["QUERY_STRING"] = full;
    } else {
      env["CONTENT_LENGTH"] = std::to_string(full.size());
      input = full;
    }
    std::stringstream out;
    // The exit status is 0 for refused requests too, so a refusal has to be recognised by the
    // "Status: 403" in the returned text.
    EXPECT_EQ(RunUserCgi(test::SourceOf(env, input), out, work_), 0);
    return out.str();
  }
  std::string Admin(const std::string& body) { return Post("/admman/", body, "boss"); }
  // An empty environment together with arguments makes the program act as a command-line tool. No
  // login or token is involved.
  std::string Cli(std::vector<std::string> args) {
    std::stringstream out;
    EXPECT_EQ(RunUserCgi(test::SourceOf({}, "", std::move(args)), out, work_), 0);
    return out.str();
  }
  // Every value of the settings store with its file's bytes.
  std::map<std::string, std::string> Store() const {
    std::map<std::string, std::string> values;
    const fs::path base = root_.path() / "registry";
    for (const auto& e : fs::recursive_directory_iterator(base)) {
      // Folders and files of other kinds are skipped, so creating an empty key does not count as a
      // change.
      if (!e.is_regular_file() || e.path().extension() != ".val") continue;
      std::string bytes;
      platform::ReadFile(e.path(), bytes);
      // The path relative to the registry folder serves as name, for example
      // "SOFTWARE/TRALM/ZEB/HostName.val".
      values[fs::relative(e.path(), base).string()] = bytes;
    }
    return values;
  }
  // Compares two snapshots in both directions and returns the names that were added, altered or
  // removed.
  static std::set<std::string> Changed(const std::map<std::string, std::string>& a,
                                       const std::map<std::string, std::string>& b) {
    std::set<std::string> changed;
    for (const auto& [k, v] : b) {
      auto it = a.find(k);
      if (it == a.end() || it->second != v) changed.insert(k);
    }
    // The first loop walks the newer snapshot and cannot see values that have disappeared; this
    // one finds them.
    for (const auto& [k, v] : a) {
      if (!b.contains(k)) changed.insert(k);
    }
    return changed;
  }
  // Saves every page once with nothing but its mark, so that each value
  // the pages keep exists.
  void SaveEveryPageOnce() {
    // Gives later comparisons a baseline: without it, the first save of a page would show up as a
    // change in each value it creates. Page 3 also posts its log folders, with the same names as
    // the later test of that page, so the folders do not count as changes there.
    for (const char* p = kPages; *p != '\0'; ++p) {
      Admin(std::string("mode=US") + *p + "&setup" + *p + "=on" + (*p == '3' ? kLogFolders : ""));
    }
  }
  static constexpr const char* kLogFolders =
      "&tavrslogdir=inlog%2F&tavrsacceptlogdir=acceptlog%2F"
      "&tavrsdetaillogdir=receivelog%2F&tavdslogdir=outlog%2F&tavdslocallogdir=outlocallog%2F"
      "&tavdssenderlogdir=senderlog%2F&tavdsfaillogdir=faillog%2F&tavpop3slogdir=pop3log%2F"
      "&tavpop3sdetaillogdir=receivepop3%2F&tavimap4slogdir=imap4log%2F"
      "&tavimap4sdetaillogdir=receiveimap4%2F";
  fs::path Spool() const { return root_.path() / "spool"; }
  // A save changes exactly these values; the same save again changes
  // nothing, byte for byte.
  void ExpectSaveChanges(const std::string& body, const std::set<std::string>& changed) {
    const auto before = Store();
    Admin(body);
    const auto after = Store();
    // The sets must be equal, so a value that changes unexpectedly fails the test just like one
    // that fails to change. A value rewritten with identical bytes goes unnoticed.
    EXPECT_EQ(Changed(before, after), changed) << body;
    Admin(body);
    EXPECT_EQ(Store(), after) << body;
  }
  // Reads through the settings layer and returns the bytes as stored. A scrambled password
  // therefore still has to be unscrambled by the caller.
  std::string Binary(const std::string& key, const std::string& name) const {
    const common::AdminSettings layer(common::AdminSettingsOptions{}, 0, (root_.path() / "spool/").string());
    return layer.GetRegBinary(key, name, "");
  }

  // Owns the tree of one test; the work folder, bin, spool and registry lie below it.
  orvel::test::ScratchRoot root_;
  fs::path work_;
};

// For each page a post that changes some of its values, and the values
// (store files) that change: exactly those, nothing of another page.
TEST_F(SettingsModesTest, EachPageSaveChangesExactlyItsValues) {
  // Must come first, so that the expected sets name changed values and not newly created ones.
  SaveEveryPageOnce();
  struct Case {
    const char* body;
    std::set<std::string> changed;
  };
  // Prefixes in the form of the store's file paths, to be joined with a value's name and ".val".
  const std::string rs = "SYSTEM/CurrentControlSet/Services/ORVLRS/";
  const std::string ds = "SYSTEM/CurrentControlSet/Services/ORVLDS/";
  const std::string pop = "SYSTEM/CurrentControlSet/Services/ORVLPOP3S/";
  const std::string imap = "SYSTEM/CurrentControlSet/Services/ORVLIMAP4S/";
  const std::string zeb = "SOFTWARE/TRALM/ZEB/";
  const std::string zirc = "SOFTWARE/ORVEL/ZIRC/";
  const Case cases[] = {
      {"mode=US0&setup0=on&hostname=mx.example&addressfamily=2&postmaster=admin&mailgroup=ZEBUsers"
       "&mailspool=%25SystemRoot%25%5CSYSTEM32%5CORVEL%5CMAIL&mailbox=%25HOME%25%5CINETMAIL%5CINBOX"
       "&sendgateway=gw.example&dns=127.0.0.53",
       {zeb + "HostName.val", zeb + "AddressFamily.val", zeb + "PostMaster.val", ds + "SendGateway.val",
        "SYSTEM/CurrentControlSet/Services/Tcpip/Parameters/NameServer.val"}},
      {"mode=US1&setup1=on&ldapport=636&ldapusername=cn%3Dadmin&ldaprdn=dn&ldapobjectclass=user",
       {zeb + "LDAPPort.val", zeb + "LDAPAdminID.val"}},
      {"mode=US2&setup2=on&recievelimit=100&holdlimit=4294967297",
       {zeb + "MailInMaxSize.val", zeb + "MailInBoxSize.val", zeb + "MailInBoxSizeHigh.val"}},
      {"mode=US3&setup3=on&tavrslog=on&tavrslogdir=inlog%2F&tavrsacceptlogdir=acceptlog%2F"
       "&tavrsdetaillogdir=receivelog%2F&tavdslogdir=outlog%2F&tavdslocallogdir=outlocallog%2F"
       "&tavdssenderlogdir=senderlog%2F&tavdsfaillogdir=faillog%2F&tavpop3slogdir=pop3log%2F"
       "&tavpop3sdetaillogdir=receivepop3%2F&tavimap4slogdir=imap4log%2F"
       "&tavimap4sdetaillogdir=receiveimap4%2F&tavdsfaillog=on",
       {rs + "Parameters/MailInlogEnabled.val", ds + "MailFaillogEnabled.val"}},
      {"mode=US4&setup4=on&mailfilter=on&autoviruscheck=2",
       {rs + "VirusCheck.val", rs + "VirusDoubtfulCheck.val"}},
      {"mode=US6&setup6=on&porttavrs=2525&smtpauthmode=PLAIN&listentavrs=7&listeniptavrs=127.0.0.1%0A%0A127."
       "0.0.2",
       {rs + "Parameters/PortNo.val", rs + "SMTPAUTHMode.val", rs + "ListenMode.val", rs + "ListenIP.val"}},
      {"mode=US7&setup7=on&dsthreadno=4&retryrule=on&tavdsauthid=me",
       {ds + "MaxThread.val", ds + "RetryRule.val", ds + "SMTPAUTHId.val"}},
      {"mode=US8&setup8=on&porttavpop3s=1110&exclusiveapop=on",
       {pop + "Parameters/PortNo.val", pop + "Parameters/ExclusiveAPOP.val"}},
      {"mode=US9&setup9=on&porttavimap4s=1143&sessionimap4s=9",
       {imap + "Parameters/PortNo.val", imap + "AcceptLimit.val"}},
      {"mode=USA&setupA=on&zircrenewcycle=4&virusmailport=587",
       {zirc + "Timeout.val", zirc + "SmtpPort.val"}},
      {"mode=USB&setupB=on&smtpcretkey=%2Fetc%2Fssl%2Fmail.pem&imap4privkey=%2Fetc%2Fssl%2Fkey.pem",
       {rs + "Certificate.val", imap + "Private-Key.val"}},
      {"mode=USC&setupC=on&bosschk=on&boss=chief%40example.test",
       {zeb + "MailApproval.val", zeb + "MailApprovalManager.val"}},
      {"mode=USD&setupD=on&milter=on", {zeb + "MILTER.val"}},
      {"mode=USE&setupE=on&lgwan=on", {zeb + "LGWAN.val"}},
  };
  // The cases run one after another on the same store, so each is measured against what the
  // earlier ones left. A posted field that is missing from the expected set, such as mailgroup in
  // the first case, must leave its value as it was.
  for (const Case& c : cases) ExpectSaveChanges(c.body, c.changed);
  // Values written as their conversions say.
  common::SetClustering(0);
  // The posted listen mode 7 is stored as 1.
  EXPECT_EQ(platform::RegReadDword(kRs, "ListenMode", 0), 1u);
  // The box is stored inverted: "on" becomes 0. The default of 9 would reveal a missing value.
  EXPECT_EQ(platform::RegReadDword(kDs, "RetryRule", 9), 0u);
  // The cycle is posted in hours and stored in seconds: 4 * 3600 = 14400.
  EXPECT_EQ(platform::RegReadDword("SOFTWARE\\ORVEL\\ZIRC", "Timeout", 0), 14400u);
  // The limit of 4294967297 is 2^32 + 1 and does not fit one DWORD; its upper half, 1, goes to a
  // value of its own.
  EXPECT_EQ(platform::RegReadDword(kZeb, "MailInBoxSizeHigh", 0), 1u);
  EXPECT_EQ(platform::RegReadMultiString(kRs, "ListenIP").value_or(std::vector<std::string>{}),
            std::vector<std::string>{"127.0.0.1"});
}

// The page of all services writes every service's values; only those it
// posts differently change.
TEST_F(SettingsModesTest, ServicesPageChangesOnlyWhatItPostsDifferently) {
  SaveEveryPageOnce();
  // The delivery password is posted empty and is not among the expected changes, so this page must
  // keep the stored one as well.
  ExpectSaveChanges("mode=US5&setup5=on&porttavrs=26&sessionpop3s=3&retryrule=on&tavdsauthpass=",
                    {"SYSTEM/CurrentControlSet/Services/ORVLRS/Parameters/PortNo.val",
                     "SYSTEM/CurrentControlSet/Services/ORVLPOP3S/AcceptLimit.val",
                     "SYSTEM/CurrentControlSet/Services/ORVLDS/RetryRule.val"});
}

// A store that refuses the page's values (a file where the delivery
// agent's key should be): the page says they were not all saved, never
// that they were.
TEST_F(SettingsModesTest, APageTheStoreRefusesSaysSo) {
  // The pages' messages as the browser receives them (Shift_JIS).
  const auto shown = [](const std::string& utf8) {
    // The expected text goes through the same conversion as the page, because the UTF-8 literal
    // would not match the bytes that are sent. The stream is needed just to construct the
    // PageOutput.
    std::stringstream s;
    return PageOutput(s, false).FixedText(utf8);
  };
  const std::string not_saved = shown("設定をすべては保存できませんでした。");
  const std::string set = shown("データを設定しました。");
  SaveEveryPageOnce();
  const fs::path key = root_.path() / "registry/SYSTEM/CurrentControlSet/Services/ORVLDS";
  // The first saves must have made the key as a folder; otherwise replacing it would not test a
  // refused write.
  ASSERT_TRUE(fs::is_directory(key));
  fs::remove_all(key);
  // With a plain file under the key's name, no value file can be created below it, whatever
  // permissions the test runs with.
  std::ofstream(key) << "not a key";
  const std::string refused = Admin("mode=US7&setup7=on&dsthreadno=4");
  EXPECT_NE(refused.find(not_saved), std::string::npos);
  EXPECT_EQ(refused.find(set), std::string::npos);

  // With the obstacle gone, the identical post must succeed. This shows that the earlier message
  // came from the store and not from the fields.
  fs::remove(key);
  const std::string saved = Admin("mode=US7&setup7=on&dsthreadno=4");
  EXPECT_EQ(saved.find(not_saved), std::string::npos);
  EXPECT_NE(saved.find(set), std::string::npos);
}

TEST_F(SettingsModesTest, SavesThatNameNoPageOrLackItsMarkWriteNothing) {
  SaveEveryPageOnce();
  const auto before = Store();
  // In turn: no page letter, no letter but a mark, a page without its mark, an unknown page with
  // another page's mark, and a mode that shows a page instead of saving it.
  for (const char* body : {"mode=US", "mode=US&setup3=on&tavrslog=on", "mode=US3&tavrslog=on",
                           "mode=USZ&setup3=on", "mode=U3&setup3=on&tavrslog=on"}) {
    const std::string page = Admin(body);
    EXPECT_EQ(page.find("データを設定しました。"), std::string::npos) << body;
  }
  // One comparison after the loop covers the five posts together, since none of them may alter the
  // store.
  EXPECT_EQ(Store(), before);
  // Without the form token, or from a domain administrator, a save is refused.
  EXPECT_NE(Post("/admman/", "mode=US3&setup3=on&tavrslog=on", "boss", false).find("Status: 403"),
            std::string::npos);
  // The domain administrator's post carries a valid token for its own login and set, so the
  // refusal here is due to the role.
  EXPECT_NE(Post("/domman/", "mode=US3&setup3=on&tavrslog=on", "dom").find("Status: 403"), std::string::npos);
  EXPECT_EQ(Store(), before);
}

TEST_F(SettingsModesTest, StoredPasswordsNeverReachAPageAndEmptyFieldsKeepThem) {
  platform::RegWriteDword(kZeb, "AddressFamily", 2);
  // Asks for each page in turn and searches it for the four passwords.
  for (const char* p = kPages; *p != '\0'; ++p) {
    const std::string page = Admin(std::string("mode=U") + *p);
    // An error or an empty answer would also contain no secret, so the page must first prove to be
    // a real form.
    EXPECT_NE(page.find("<FORM"), std::string::npos) << *p;
    for (const char* secret : {kSysPassword, kLdapPassword, kDeliveryPassword, kClientPassword}) {
      EXPECT_EQ(page.find(secret), std::string::npos) << *p << " shows " << secret;
    }
  }
  // The pages post their password fields empty: the stored ones stay.
  Admin("mode=US0&setup0=on&syspassword=&mailgroup=ZEBUsers&postmaster=administrator");
  Admin("mode=US1&setup1=on&ldappassward=");
  Admin("mode=US7&setup7=on&tavdsauthpass=");
  Admin("mode=USA&setupA=on&virusmailsmtpauthpw=");
  // Each password is read back in its own form: the system password as scrambled binary, the
  // others as plain strings.
  EXPECT_EQ(common::UnscrambleText(Binary(std::string(kZeb) + "\\Secur", "SysPassword")), kSysPassword);
  EXPECT_EQ(platform::RegReadString(kZeb, "LDAPAdminPW").value_or(""), kLdapPassword);
  EXPECT_EQ(platform::RegReadString(kDs, "SMTPAUTHPass").value_or(""), kDeliveryPassword);
  EXPECT_EQ(platform::RegReadString("SOFTWARE\\ORVEL\\ZIRC", "SmtpPassword").value_or(""), kClientPassword);
  // A new system password is stored scrambled where it is read from, also
  // when its key was missing.
  platform::RegDeleteTree(platform::RegRoot::kLocalMachine, std::string(kZeb) + "\\Secur");
  // The key was deleted just before, so this save has to create it again.
  Admin("mode=US0&setup0=on&syspassword=New-Pw-5&mailgroup=ZEBUsers&postmaster=administrator");
  const std::string stored = Binary(std::string(kZeb) + "\\Secur", "SysPassword");
  // The plain text must not appear in the stored bytes, yet unscrambling them must return it.
  EXPECT_EQ(stored.find("New-Pw-5"), std::string::npos);
  EXPECT_EQ(common::UnscrambleText(stored), "New-Pw-5");

  // The command line's list shows every password as asterisks.
  const std::string list = Cli({"mode=U"});
  EXPECT_NE(list.find("システム管理パスワード:****\n"), std::string::npos) << list;
  EXPECT_NE(list.find("PASSWORD:****\n"), std::string::npos);
  EXPECT_NE(list.find("パスワード:****\n"), std::string::npos);
  EXPECT_NE(list.find("ＩＰバージョン:IPv4/6\n"), std::string::npos);
  // The list ends with a rule of 55 dashes and a line feed, 56 bytes together. Searching from the
  // end and comparing the position shows that nothing follows it.
  EXPECT_EQ(list.rfind(std::string(55, '-') + "\n"), list.size() - 56);
  // The system password was replaced above, so the new one is searched for here instead of the one
  // from SetUp.
  for (const char* secret : {"New-Pw-5", kLdapPassword, kDeliveryPassword, kClientPassword}) {
    EXPECT_EQ(list.find(secret), std::string::npos) << secret;
  }
  // "UG" and "UF" on the command line print the list too.
  EXPECT_EQ(Cli({"mode=UG"}), list);
}

TEST_F(SettingsModesTest, FolderValuesMustStayWhereTheyBelong) {
  SaveEveryPageOnce();
  const auto before = Store();
  // Decoded, the three folders are "../../etc/", "/etc/" and "a\b": a climb out of the spool, an
  // absolute path and a backslash.
  Admin("mode=US3&setup3=on&tavrslogdir=..%2F..%2Fetc%2F&tavdslogdir=%2Fetc%2F&tavpop3slogdir=a%5Cb");
  Admin("mode=US0&setup0=on&membership=%2Fetc&mailbox=%2Ftmp%2Fboxes&mailgroup=ZEBUsers&postmaster=x");
  Admin("mode=US1&setup1=on&membership=..%2F..%2Fx");
  const auto after = Store();
  // Other values of these pages may change, so the check goes by name: none of the folder values
  // may be among the changes.
  for (const std::string& value : Changed(before, after)) {
    EXPECT_EQ(value.find("LogRSDir"), std::string::npos);
    EXPECT_EQ(value.find("LogDSDir"), std::string::npos);
    EXPECT_EQ(value.find("LogPOP3Dir"), std::string::npos);
    EXPECT_EQ(value.find("Membership"), std::string::npos);
    EXPECT_EQ(value.find("MailInBoxDir"), std::string::npos);
  }
  // A refused mailbox folder must not be created on disk either.
  EXPECT_FALSE(fs::exists("/tmp/boxes"));
  // Folders below the spool are taken and made.
  const std::string boxes = (Spool() / "boxes" / "%USERNAME%").string();
  // "%25" decodes to a percent sign, so the stored value keeps the placeholder %USERNAME%. The
  // folder checked on disk is the part in front of it, "boxes", since the user's name is not known
  // at this point.
  Admin("mode=US0&setup0=on&membership=" + (Spool() / "accounts").string() +
        "&mailbox=" + (Spool() / "boxes" / "%25USERNAME%25").string() + "&mailgroup=ZEBUsers&postmaster=x");
  EXPECT_EQ(platform::RegReadString(kZeb, "MailInBoxDir").value_or(""), boxes);
  EXPECT_TRUE(fs::is_directory(Spool() / "boxes"));
  EXPECT_TRUE(fs::is_directory(Spool() / "accounts"));
  // The membership field also accepts a plain host name. It is stored as posted, although it names
  // no folder below the spool.
  Admin("mode=US0&setup0=on&membership=ldap.example&mailbox=%25HOME%25%2Fmail&mailgroup=G&postmaster=x");
  EXPECT_EQ(platform::RegReadString(kZeb, "Membership").value_or(""), "ldap.example");
}

TEST_F(SettingsModesTest, LoggingPageSwitchesTheTraceByItsFolder) {
  // Sets up the state in which the trace is on: its folder exists under its normal name and the
  // registry switch is 1. The page must then show the box as checked.
  fs::create_directories(Spool() / "receivelog");
  platform::RegWriteDword(kRs, "AcceptlogEnabled", 1);
  EXPECT_NE(Admin("mode=U3").find(
                "<INPUT TYPE=\"checkbox\" NAME=\"tavrsdetaillog\" ID=\"tavrsdetaillog\" CHECKED>"),
            std::string::npos);
  // The checkbox is absent, which is how a form posts an unchecked box. The folder is renamed with
  // the prefix "dis-" and the switch becomes 0, while the ordinary log folder is created.
  Admin("mode=US3&setup3=on&tavrsdetaillogdir=receivelog%2F&tavrslogdir=inlog%2F");
  EXPECT_FALSE(fs::exists(Spool() / "receivelog"));
  EXPECT_TRUE(fs::is_directory(Spool() / "dis-receivelog"));
  EXPECT_EQ(platform::RegReadDword(kRs, "AcceptlogEnabled", 9), 0u);
  EXPECT_TRUE(fs::is_directory(Spool() / "inlog"));
  // Checking the box reverses both steps: the folder gets its old name back and the switch returns
  // to 1.
  Admin("mode=US3&setup3=on&tavrsdetaillog=on&tavrsdetaillogdir=receivelog%2F");
  EXPECT_TRUE(fs::is_directory(Spool() / "receivelog"));
  EXPECT_FALSE(fs::exists(Spool() / "dis-receivelog"));
  EXPECT_EQ(platform::RegReadDword(kRs, "AcceptlogEnabled", 9), 1u);
}

TEST_F(SettingsModesTest, ClientSettingsFileIsTheOwnersAlone) {
  fs::create_directories(root_.path() / "zirc");
  // The client's settings file is written to the folder of this path, so the path has to be
  // registered before the save.
  platform::RegWriteString("SYSTEM\\CurrentControlSet\\Services\\ZIRC", "ImagePath",
                           (root_.path() / "zirc" / "zircd").string());
  Admin("mode=USA&setupA=on&antiviruson=on&virusmailfrom=av%40example.test&virusmailport=25");
  const fs::path ini = root_.path() / "zirc" / "vcpi.ini";
  struct stat st {};
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  // The file contains the mail password in plain text, so nobody but its owner may read or write
  // it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text;
  platform::ReadFile(ini, text);
  // Fields that were not posted give empty entries or 0. The password was not posted either and is
  // taken from the store.
  EXPECT_EQ(text,
            std::string("from=av@example.test\nname=\nsmtpserver=\nport=25\nesmtp=0\nauthid=\nauthpass=") +
                kClientPassword + "\n");
  // The command is built from the client's folder and the spool with a trailing slash; its "%s"
  // stays in the stored value as it is.
  EXPECT_EQ(platform::RegReadString(kRs, "ThirdPartyModeule").value_or(""),
            (root_.path() / "zirc").string() + "/fsscan %s " + Spool().string() + "/");
}

TEST_F(SettingsModesTest, RuleFilesAreWholeCrLfLines) {
  // Decoded, this mixes a bare line feed, a CRLF and an empty line, has no line end at the close,
  // and starts with a line of 300 characters that must not be split.
  const std::string body = "mode=WE&tabledata=" + std::string(300, 'x') + "%0Aline+two%0D%0A%0Alast";
  Admin(body);
  std::string bytes;
  ASSERT_TRUE(platform::ReadFile(root_.path() / "bin" / "effect.dat", bytes));
  // Each line now ends in CRLF, the last one included. The empty line is kept, and "+" has become
  // a space.
  EXPECT_EQ(bytes, std::string(300, 'x') + "\r\nline two\r\n\r\nlast\r\n");
  const std::string page = Admin("mode=RE");
  // The page returns the file's content unchanged inside the text area, so saving it again would
  // not alter the lines.
  EXPECT_NE(page.find(std::string(300, 'x') + "\r\nline two\r\n\r\nlast\r\n</TEXTAREA>"), std::string::npos);
  // Another letter reads and writes nothing.
  Admin("mode=WX&tabledata=zz");
  EXPECT_EQ(fs::directory_iterator(root_.path() / "bin")->path().filename(), "effect.dat");
  // On the command line the same file is printed with plain line feeds.
  EXPECT_EQ(Cli({"mode=RE"}), std::string(300, 'x') + "\nline two\n\nlast\n");
}

TEST_F(SettingsModesTest, LogListDownloadAndDeletion) {
  const fs::path inlog = Spool() / "inlog";
  fs::create_directories(inlog);
  std::string binary = "line\r\nwith\0nul\n";
  // Brings the file to a little over 3000 bytes, which the list shows as 2 KB because sizes are
  // rounded down.
  binary += std::string(3000, 'z');
  std::ofstream(inlog / "20240101.log", std::ios::binary) << binary;
  // Besides a second log, these are a name with markup characters, an extension in upper case and
  // a file that is no log. The first two belong in the list and the last two do not.
  for (const char* name : {"20240102.log", "2024<x>.log", "UPPER.LOG", "notes.txt"}) {
    std::ofstream(inlog / name) << "x";
  }
  const std::string list = Admin("mode=UG&viewlogdir=inlog%2F");
  EXPECT_NE(list.find("NAME=\"dellog-20240101.log\""), std::string::npos) << list;
  EXPECT_NE(list.find("2 KB"), std::string::npos);
  // The name is escaped where it appears in the page, and the next check makes sure that it does
  // not appear raw as well.
  EXPECT_NE(list.find("dellog-2024&lt;x&gt;.log"), std::string::npos);
  EXPECT_EQ(list.find("<x>"), std::string::npos);
  EXPECT_EQ(list.find("UPPER.LOG"), std::string::npos);
  EXPECT_EQ(list.find("notes.txt"), std::string::npos);
  // A folder that is no log folder lists nothing.
  EXPECT_EQ(Admin("mode=UG&viewlogdir=..%2F").find("<table"), std::string::npos);

  // A download is a GET without a token and is still answered; saving and deleting require one.
  const std::string sent =
      Post("/admman/", "mode=UF&viewlogdir=inlog%2F&logfn=20240101.log", "boss", false, "GET");
  const std::string head =
      "Content-type: application/octet-stream\nContent-Disposition: attachment; "
      "filename=\"20240101.log\"\n\n";
  // The whole output is compared, so the file must follow the header byte for byte, with no page
  // text around it.
  EXPECT_EQ(sent, head + binary);
  // A name that leads out of the log folder yields the header with an empty file name and no
  // content.
  EXPECT_EQ(Post("/admman/", "mode=UF&viewlogdir=inlog%2F&logfn=..%2F..%2Fregistry", "boss", false, "GET"),
            "Content-type: application/octet-stream\nContent-Disposition: attachment; filename=\"\"\n\n");

  // Deleting: a domain administrator's post, or one without the token,
  // deletes nothing; the administrator's deletes only ".log" files.
  const std::string del =
      "mode=UGDEL&viewlogdir=inlog%2F&dellog-20240101.log=on&dellog-notes.txt=on"
      "&dellog-..%2F..%2Fwork%2Forvl-manager.ini=on";
  // Both refusals are tried while the files still exist, and the check after them shows that
  // nothing was removed.
  EXPECT_NE(Post("/domman/", del, "dom").find("Status: 403"), std::string::npos);
  EXPECT_NE(Post("/admman/", del, "boss", false).find("Status: 403"), std::string::npos);
  EXPECT_TRUE(fs::exists(inlog / "20240101.log"));
  // Of the three posted names just the log file may go. The text file and the path to the
  // configuration stay, as does the log that was not named.
  Admin(del);
  EXPECT_FALSE(fs::exists(inlog / "20240101.log"));
  EXPECT_TRUE(fs::exists(inlog / "20240102.log"));
  EXPECT_TRUE(fs::exists(inlog / "notes.txt"));
  EXPECT_TRUE(fs::exists(work_ / "orvl-manager.ini"));
}

// Five cells a row; the last row is filled with empty cells, and a full
// last row (none included) is followed by a row of empty ones.
TEST_F(SettingsModesTest, LogTableRowsHoldFiveCells) {
  const fs::path inlog = Spool() / "inlog";
  fs::create_directories(inlog);
  // With 7 files, two rows of five give 10 cells, 3 of them empty. With 5 files the first row is
  // full and an empty row of 5 follows; with none, that empty row stands alone.
  struct Case {
    int files;
    int rows;
    int empty_cells;
  } const cases[] = {{0, 1, 5}, {5, 2, 5}, {7, 2, 3}};
  int made = 0;
  for (const Case& c : cases) {
    // The counter is kept across the cases, so files are added to those already there: 0, then 5,
    // then 7.
    for (; made < c.files; ++made) std::ofstream(inlog / ("2024010" + std::to_string(made) + ".log")) << "x";
    const std::string list = Admin("mode=UG&viewlogdir=inlog%2F");
    // Counts occurrences in the current list, moving on by one character after each match.
    auto count = [&](const std::string& what) {
      int n = 0;
      for (std::size_t at = list.find(what); at != std::string::npos; at = list.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("<tr>"), c.rows) << c.files;
    EXPECT_EQ(count("<td width=\"180\"></td>"), c.empty_cells) << c.files;
    // The prefix occurs once for each file, so this also shows that no file is missing or listed
    // twice.
    EXPECT_EQ(count("dellog-"), c.files);
  }
  // Sizes in the unit they reach.
  const fs::path outlog = Spool() / "outlog";
  fs::create_directories(outlog);
  // The three sizes sit at the limits of the units: 1048576 bytes are exactly 1 MB, one byte less
  // is rounded down to 1023 KB, and 1023 bytes stay in bytes.
  std::ofstream(outlog / "a.log") << std::string(1048576, 'x');
  std::ofstream(outlog / "b.log") << std::string(1048575, 'x');
  std::ofstream(outlog / "c.log") << std::string(1023, 'x');
  const std::string sizes = Admin("mode=UG&viewlogdir=outlog%2F");
  for (const char* text : {"a.log</A>\t1 MB</td>", "b.log</A>\t1023 KB</td>", "c.log</A>\t1023  B</td>"}) {
    EXPECT_NE(sizes.find(text), std::string::npos) << text;
  }
}

TEST_F(SettingsModesTest, ServicesThatAreNotInstalledShowAsNotRegistered) {
  // The five services are listed in a fixed order with padded names, whichever status field is
  // given.
  EXPECT_EQ(Cli({"mode=BR", "tavrsstatus=1"}),
            "ORVLRS      未登録\nORVLDS      未登録\nORVLPOP3S   未登録\nORVLIMAP4S  未登録\n"
            "ZIRC        未登録\n");
  // The posted status of 1 is not simply repeated: the page reports -1 for a service that is not
  // registered.
  const std::string page = Admin("mode=BV&zircstatus=1");
  EXPECT_NE(page.find("NAME=\"zircstatus\" VALUE=\"-1\""), std::string::npos) << page;
}

TEST_F(SettingsModesTest, AboutPageListsTheComponents) {
  // A minimal program file with the version in parentheses between NUL bytes. The length of 12
  // keeps those NULs. The literal is split after "\x7f" because the "E" that follows would
  // otherwise be read as another hexadecimal digit.
  std::ofstream(root_.path() / "bin" / "orvlrs", std::ios::binary) << std::string(
      "\x7f"
      "ELF\0(4.AG)\0",
      12);
  const std::string list = Cli({"mode=V"});
  EXPECT_NE(list.find("   ORVLRS       4.AG\r\n"), std::string::npos) << list;
  // There is no orvlds file in the bin folder, and the row appears all the same, with a text in
  // place of the version.
  EXPECT_NE(list.find("   ORVLDS       unknown version\r\n"), std::string::npos);
  EXPECT_NE(list.find("   orvlusercgi 4.47\r\n"), std::string::npos);
}

// The service programs as built: the page shows the versions they report,
// not bytes of their machine code that happen to follow the mark.
TEST_F(SettingsModesTest, AboutPageShowsTheVersionsOfTheServicePrograms) {
  // Each entry holds the file name to use in the bin folder, the path of the built program and the
  // row expected for it.
  const struct {
    const char* name;
    const char* program;
    const char* row;
  } programs[] = {
      {"orvlrs", ORVLRS_PROGRAM, "   ORVLRS       4.AG\r\n"},
      {"orvlds", ORVLDS_PROGRAM, "   ORVLDS       4.78\r\n"},
      {"orvlpop3s", ORVLPOP3S_PROGRAM, "   ORVLPOP3S    4.49\r\n"},
      {"orvlimap4s", ORVLIMAP4S_PROGRAM, "   ORVLIMAP4S   4.67\r\n"},
  };
  // SetUp registers a path for orvlrs alone; the other three are found by lying next to it under
  // these names. The copies must be in place before the list is requested.
  for (const auto& p : programs) fs::copy_file(p.program, root_.path() / "bin" / p.name);
  const std::string list = Cli({"mode=V"});
  for (const auto& p : programs) EXPECT_NE(list.find(p.row), std::string::npos) << p.name << "\n" << list;
}

}  // namespace
}  // namespace orvel::usercgi
