// The account and mailbox modes through the whole program, with the own
// account database: pages chosen, the database, the mailbox files and the
// user logs they leave.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "common/accounts/account_db.h"
#include "common/accounts/domain_store.h"
#include "common/settings/admin_settings.h"
#include "platform/accounts/account_admin.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"
#include "tests/usercgi/cgi_test_support.h"
#include "usercgi/form_token.h"
#include "usercgi/program_frame.h"

namespace orvel::usercgi {
namespace {

namespace fs = std::filesystem;
using test::Env;

// SetUp writes one template per name into both page sets, so a mode that ends on a new page needs
// its name added here.
constexpr const char* kPages[] = {
    "ok_join",      "ng_join",    "ng_joindata", "ng_joinlimit", "vi_join",  "ok_update", "ng_update",
    "ok_query",     "ng_query",   "ok_pass",     "ng_pass",      "ng_pass2", "ok_leave",  "ng_leave",
    "ng_leavepass", "ok_forward", "ng_forward",  "ng_forward2",  "ok_reply", "ng_reply",  "ok_usetime",
    "ng_usetime",   "ok_table",   "ng_table",    "update",       "password", "forward",   "reply",
    "usetime",      "join",       "usr-index"};

// Runs requests through RunUserCgi against a scratch tree: work_ holds the ini file, prog_ the
// account database, mail_ the mailboxes. Tests send a form with Post, Page or Admin, then look at
// the page name and at the files left behind through Record, Read and Has.
class AccountModesTest : public ::testing::Test {
 protected:
  // The folders come first because the ini file goes into work_. The domain is registered last;
  // without it an add for example.test would end on ng_joindata, as it does for other.test.
  void SetUp() override {
    work_ = root_.path() / "work";
    prog_ = root_.path() / "prog";
    mail_ = root_.path() / "mail";
    for (const fs::path& p : {work_, prog_, mail_}) fs::create_directories(p);
    // The admin name must equal the default login of Post, which is sent as REMOTE_USER.
    std::ofstream(work_ / "orvl-manager.ini")
        << "folder=" << (root_.path() / "tpl").string() << "\nurlpath=/cgi\nadmin=boss\n";
    // The two folder names match the sets that Post passes as PATH_INFO, "/admman/" and "/users/".
    // The user logs are later read from these same folders.
    for (const char* set : {"admman", "users"}) {
      fs::create_directories(root_.path() / "tpl" / set);
      for (const char* page : kPages) {
        // Each page names itself; the update form also shows the loaded
        // values, the table page its text.
        std::ofstream(root_.path() / "tpl" / set / (std::string(page) + ".html"))
            << "PAGE " << page
            << "\n[%s]<!--fullname-->\n[%s]<!--boxsize-->\n[%s]<!--newpass-->\n[%s]<!--oldpass-->\n"
            << "[%s]<!--tabledata-->\n[%s]<!--forward-->\n<!--idlists-->\nERROR[%s]<!--error-->\n";
      }
    }
    // The program named here is not created; its folder is what counts, since Db() expects the
    // domain's .idx file beside it.
    platform::RegWriteString("SYSTEM\\CurrentControlSet\\Services\\ORVLRS", "ImagePath",
                             (prog_ / "orvlrs").string());
    // %USERNAME% stands for the account, so kim's mailbox is mail_/kim, the path Box() builds.
    platform::RegWriteString("SOFTWARE\\TRALM\\ZEB", "MailInBoxDir", (mail_ / "%USERNAME%").string());
    // 0 selects the own account database; SystemAccountModesTest overwrites it with 1 for machine
    // accounts.
    platform::RegWriteDword("SOFTWARE\\TRALM\\ZEB", "UserManager", 0);
    common::AdminSettings layer(common::AdminSettingsOptions{}, 0, (root_.path() / "spool/").string());
    common::DomainStore(layer).AddLocalDomain("example.test");
  }

  // Builds the form request as a web server would hand it to a CGI program and returns the whole
  // output. Use it directly where a test reads values from the page; Page and Admin cut the output
  // down to the page name.
  std::string Post(const std::string& set, const std::string& body, const std::string& login = "boss") {
    Env env = {{"GATEWAY_INTERFACE", "CGI/1.1"},
               {"REQUEST_METHOD", "POST"},
               {"PATH_INFO", set},
               {"SERVER_NAME", "mail.test"},
               {"REMOTE_ADDR", "127.0.0.9"},
               {"HTTP_REFERER", "http://mail.test/cgi"},
               {"CONTENT_TYPE", "application/x-www-form-urlencoded"}};
    // The users' set gets no REMOTE_USER, so there the account's own password in oldpass has to
    // prove who is asking.
    if (set == "/admman/") env["REMOTE_USER"] = login;
    std::string full = body;
    // The token is made for one login, one set and the current time, so it must be built from the
    // same values as the request. On the users' set the login is empty. If no key can be loaded,
    // the body goes out without a token.
    if (auto key = LoadFormTokenKey(FormTokenKeyPath())) {
      full += "&formtoken=" + MakeFormToken(*key, set == "/admman/" ? login : "", set, std::time(nullptr));
    }
    // Taken from the full body after the token is appended; the length of the bare body would cut
    // the token off.
    env["CONTENT_LENGTH"] = std::to_string(full.size());
    std::stringstream out;
    // Refused requests return 0 as well. The outcome is told by the page, not by the return value.
    EXPECT_EQ(RunUserCgi(test::SourceOf(env, full), out, work_), 0);
    return out.str();
  }
  // The page a request ends on.
  std::string Page(const std::string& set, const std::string& body) {
    // The templates start with "PAGE " and their own name, so "PAGE ok_join" followed by a line
    // end gives "ok_join": five characters are skipped and the name stops at the line end. A
    // request refused without a page gives "(none)".
    const std::string out = Post(set, body);
    const std::size_t at = out.find("PAGE ");
    if (at == std::string::npos) return "(none)";
    return out.substr(at + 5, out.find_first_of("\r\n", at) - at - 5);
  }
  std::string Admin(const std::string& body) { return Page("/admman/", body); }

  fs::path Db() const { return prog_ / "example.test.idx"; }
  fs::path Box(const std::string& account) const { return mail_ / account; }
  bool Has(const fs::path& p) const { return fs::exists(p); }
  // The result of ReadFile is dropped, so a test that must know whether a file exists asks Has.
  std::string Read(const fs::path& p) const {
    std::string s;
    platform::ReadFile(p, s);
    return s;
  }
  // The result of the search is dropped too: an account that is not found comes back as a fresh
  // record, and tests recognise it by its empty account field.
  common::AccountRecord Record(const std::string& account) const {
    common::AccountRecord r;
    common::FindAccountRecord(Db(), account, r);
    return r;
  }

  orvel::test::ScratchRoot root_;
  fs::path work_, prog_, mail_;
};

// The base account of most tests. Note the sense of usedpop3=on: it creates the marker $offpop3,
// which switches POP3 off. boxsize=5000 ends up as the text of size.ctl.
const std::string kKim =
    "mode=A&group=example.test&id=kim&newpass=Kim-1&fullname=Kim&auth=on&boxsize=5000&usedpop3=on";

TEST_F(AccountModesTest, AddWritesTheRecordTheMailboxFilesAndTheLog) {
  ASSERT_EQ(Admin(kKim), "ok_join");
  EXPECT_EQ(Record("kim").password, "Kim-1");
  EXPECT_EQ(Record("kim").full_name, "Kim");
  EXPECT_EQ(Read(Box("kim") / "size.ctl"), "5000");
  EXPECT_TRUE(Has(Box("kim") / "$offpop3"));
  // usedimap4 was not posted, so its marker must be missing; this shows that the two services are
  // handled apart.
  EXPECT_FALSE(Has(Box("kim") / "$offimap4"));
  // For a missing file the status holds perms::unknown, which has all permission bits set, so this
  // check fails for a missing apop.dat as well as for one the group can read.
  EXPECT_EQ(fs::status(Box("kim") / "apop.dat").permissions() & fs::perms::group_read, fs::perms::none);
  std::vector<std::string> log;
  ASSERT_TRUE(platform::ReadTextLines(root_.path() / "tpl" / "admman" / "useradd.log", log));
  ASSERT_EQ(log.size(), 1u);
  // The account follows a bracketed part and a comma in the log line; only this end is compared,
  // not the text in the brackets.
  EXPECT_NE(log[0].find("], kim"), std::string::npos);

  EXPECT_EQ(Admin(kKim), "ng_join");  // already there
}

TEST_F(AccountModesTest, AddRefusesBadNamesForeignDomainsListsAndTheLimit) {
  struct Case {
    const char* body;
    const char* page;
  } const cases[] = {
      {"mode=A&group=example.test&id=../x&newpass=p", "ng_joindata"},
      {"mode=A&group=example.test&id=a%2Cb&newpass=p", "ng_joindata"},
      {"mode=A&group=other.test&id=bob&newpass=p", "ng_joindata"},  // not a local domain
      {"mode=A&group=../../etc&id=bob&newpass=p", "ng_joindata"},
      {"mode=A&group=&id=bob&newpass=p", "ng_joindata"},
      {"mode=A&group=example.test&id=bob&newpass=", "ng_join"},  // no empty password stored
      {"mode=AV&group=example.test&id=bob&newpass=p", "vi_join"},
  };
  for (const Case& c : cases) EXPECT_EQ(Admin(c.body), c.page) << c.body;
  // Checked once after all the cases: neither the refused adds nor mode AV may leave a database or
  // a mailbox folder. A refusal that came after the first write would show here.
  EXPECT_FALSE(Has(Db()));
  EXPECT_TRUE(fs::is_empty(mail_));

  // A second settings layer over the same spool folder as in SetUp changes the domain that the
  // program will read.
  common::AdminSettings layer(common::AdminSettingsOptions{}, 0, (root_.path() / "spool/").string());
  common::DomainSettings d = common::DomainStore(layer).ReadDomainSettings("example.test");
  // Reading first and changing one field keeps the domain's other settings. With a limit of 1, kim
  // fills the domain and bob is refused with ng_joinlimit, a page of its own.
  d.max_accounts = 1;
  common::DomainStore(layer).WriteDomainSettings("example.test", d);
  EXPECT_EQ(Admin(kKim), "ok_join");
  EXPECT_EQ(Admin("mode=A&group=example.test&id=bob&newpass=p"), "ng_joinlimit");
}

TEST_F(AccountModesTest, UsersSetJoinsOnlyWhenAllowedAndNeverChoosesTheMailbox) {
  // Nor its limit, its markers or a shared folder it may write.
  const std::string join =
      "mode=A&group=example.test&id=sue&newpass=Sue-1&homedir=/etc&auth=on&boxsize=0&usedimap4=on"
      "&sharedfolder=team&sharedwrite=on";
  // UserSelfJoin is not set yet, and that counts as not allowed. The same form passes once the
  // value is 1.
  EXPECT_EQ(Page("/users/", join), "ng_join");
  EXPECT_FALSE(Has(Db()));
  platform::RegWriteDword("SOFTWARE\\ORVEL\\CGI", "UserSelfJoin", 1);
  EXPECT_EQ(Page("/users/", join), "ok_join");
  EXPECT_EQ(Record("sue").home, "");
  EXPECT_TRUE(Has(Box("sue") / "apop.dat"));
  // The form did post boxsize, usedimap4 and sharedfolder, so a missing file here means the values
  // were dropped, not that they were absent.
  for (const char* name : {"size.ctl", "$offimap4", "$shared"}) EXPECT_FALSE(Has(Box("sue") / name)) << name;
  EXPECT_EQ(Page("/users/", "mode=A&group=other.test&id=al&newpass=x"), "ng_joindata");
}

TEST_F(AccountModesTest, PasswordChangeNeedsTheOldPasswordOnTheUsersSet) {
  ASSERT_EQ(Admin(kKim), "ok_join");
  const std::string base = "mode=P&group=example.test&id=kim&newpass=New-2&renewpass=New-2&oldpass=";
  EXPECT_EQ(Page("/users/", base + "wrong"), "ng_pass");
  EXPECT_EQ(Page("/users/", base), "ng_pass");
  EXPECT_EQ(Page("/users/", "mode=P&group=example.test&id=kim&newpass=a&renewpass=b&oldpass=Kim-1"),
            "ng_pass");
  // Both new passwords agree and the old one is right, so the empty new password alone is the
  // reason for the refusal.
  EXPECT_EQ(Page("/users/", "mode=P&group=example.test&id=kim&newpass=&renewpass=&oldpass=Kim-1"), "ng_pass");
  // Read after four refusals, so none of them may have stored anything.
  EXPECT_EQ(Record("kim").password, "Kim-1");
  EXPECT_EQ(Page("/users/", base + "Kim-1"), "ok_pass");
  EXPECT_EQ(Record("kim").password, "New-2");
  // The mailbox's password file follows.
  std::string box_password = Read(Box("kim") / "apop.dat");
  EXPECT_NE(box_password.find("\xff"), std::string::npos);
  std::vector<std::string> log;
  ASSERT_TRUE(platform::ReadTextLines(root_.path() / "tpl" / "users" / "userpsw.log", log));
  // Four refused changes and one accepted change on this set leave one line: refusals are not
  // logged here.
  EXPECT_EQ(log.size(), 1u);
  // The administrator sets it without the old one.
  EXPECT_EQ(Admin("mode=P&group=example.test&id=kim&newpass=Adm-3&renewpass=Adm-3"), "ok_pass");
  EXPECT_EQ(Record("kim").password, "Adm-3");
}

TEST_F(AccountModesTest, RenameMovesTheMailboxAndRefusesAnExistingName) {
  ASSERT_EQ(Admin(kKim), "ok_join");
  ASSERT_EQ(Admin("mode=A&group=example.test&id=bob&newpass=Bob-1"), "ok_join");
  // One message in a subfolder and one at the top level, so the move is checked for nested folders
  // as well as plain files.
  fs::create_directories(Box("kim") / "Sent");
  std::ofstream(Box("kim") / "Sent" / "1.msg") << "x";
  std::ofstream(Box("kim") / "B0001.msg") << "y";

  // bob exists, so the rename is refused as a whole: fullname=K must reach neither record.
  // Changing fields before testing the new name would break the two checks below.
  EXPECT_EQ(Admin("mode=AU&group=example.test&id=kim&newid=bob&fullname=K&usedpop3=on"), "ng_update");
  EXPECT_EQ(Record("kim").full_name, "Kim");
  EXPECT_EQ(Record("bob").full_name, "");

  EXPECT_EQ(Admin("mode=AU&group=example.test&id=kim&newid=kimberly&fullname=K&usedpop3=on&auth=on"),
            "ok_update");
  // The old name must be gone from the database, otherwise one mailbox would have two accounts.
  EXPECT_EQ(Record("kim").account, "");
  EXPECT_EQ(Record("kimberly").password, "Kim-1");  // an empty newpass keeps it
  EXPECT_EQ(Record("kimberly").full_name, "K");
  EXPECT_EQ(Read(Box("kimberly") / "Sent" / "1.msg"), "x");
  EXPECT_EQ(Read(Box("kimberly") / "B0001.msg"), "y");
  EXPECT_TRUE(Has(Box("kimberly") / "apop.dat"));

  // On the users' set the account's own password is asked for.
  const std::string rename = "mode=AU&group=example.test&id=bob&newid=rob&newpass=Bob-2&oldpass=";
  EXPECT_EQ(Page("/users/", rename + "wrong"), "ng_update");
  // The request carries a new name and a new password together; with the wrong old password
  // neither is taken, and with the right one both are.
  EXPECT_EQ(Record("bob").password, "Bob-1");
  EXPECT_EQ(Page("/users/", rename + "Bob-1"), "ok_update");
  EXPECT_EQ(Record("rob").password, "Bob-2");
}

// The mailbox limit, the service markers, the shared folder and the
// password file are the administrator's: an update on the users' set
// leaves them, and the home folder, as they were.
TEST_F(AccountModesTest, UsersOwnUpdateKeepsTheAdministratorsValues) {
  ASSERT_EQ(Admin(kKim), "ok_join");
  // Posts an empty boxsize, a shared folder and another home folder, and leaves usedpop3 out. On
  // the administrator's set such values would count; here the stored ones must win.
  const std::string page =
      Post("/users/",
           "mode=AU&group=example.test&id=kim&oldpass=Kim-1&newpass=Kim-1&fullname=Kim&boxsize="
           "&sharedfolder=team&sharedwrite=on&homedir=" +
               (root_.path() / "elsewhere").string());
  EXPECT_NE(page.find("PAGE ok_update"), std::string::npos) << page;
  EXPECT_NE(page.find("[5000]"), std::string::npos) << page;  // the limit as stored
  EXPECT_EQ(Read(Box("kim") / "size.ctl"), "5000");
  EXPECT_TRUE(Has(Box("kim") / "$offpop3"));
  EXPECT_TRUE(Has(Box("kim") / "apop.dat"));
  EXPECT_FALSE(Has(Box("kim") / "$shared"));
  EXPECT_EQ(Record("kim").home, "");
  // The posted home folder must not be created on disk either, even though the record ignores it.
  EXPECT_FALSE(Has(root_.path() / "elsewhere"));

  // The administrator still changes them.
  EXPECT_EQ(Admin("mode=AU&group=example.test&id=kim&fullname=Kim&boxsize=&auth=on"), "ok_update");
  EXPECT_FALSE(Has(Box("kim") / "size.ctl"));  // an empty size is 0: no limit of its own
  // Leaving usedpop3 out removes the marker on this set, while the same omission on the users' set
  // above left it in place.
  EXPECT_FALSE(Has(Box("kim") / "$offpop3"));
}

TEST_F(AccountModesTest, DeleteRemovesTheAccountThenTheWholeMailbox) {
  ASSERT_EQ(Admin(kKim), "ok_join");
  fs::create_directories(Box("kim") / "Drafts" / "cur");
  // The password is tested before the mailbox is touched: box=on with a wrong oldpass must leave
  // Drafts where it is.
  EXPECT_EQ(Page("/users/", "mode=D&group=example.test&id=kim&oldpass=x&box=on"), "ng_leavepass");
  EXPECT_TRUE(Has(Box("kim") / "Drafts"));
  EXPECT_EQ(Admin("mode=D&group=example.test&id=nobody&box=on"), "ng_leave");
  // Drafts/cur makes the mailbox two levels deep, so removing it takes a recursive delete; a plain
  // remove fails on a folder that is not empty.
  EXPECT_EQ(Page("/users/", "mode=D&group=example.test&id=kim&oldpass=Kim-1&box=on"), "ok_leave");
  EXPECT_EQ(Record("kim").account, "");
  EXPECT_FALSE(Has(Box("kim")));
}

// A mailbox whose files cannot be written: the account is in its source,
// and the page says that its mailbox files are not; nothing of them is
// written.
TEST_F(AccountModesTest, MailboxFilesThatCannotBeWrittenAreReported) {
  // A plain file at the mailbox path stops the program from creating files below it. This works
  // for root too, where taking away permissions would not.
  ASSERT_TRUE(platform::PublishFile(Box("kim"), "not a folder"));
  const std::string out = Post("/admman/", kKim);
  EXPECT_NE(out.find("PAGE ng_join"), std::string::npos) << out;
  const std::size_t error = out.find("ERROR[");
  ASSERT_NE(error, std::string::npos);
  // "ERROR[" has six characters, so this is the first one inside the brackets; an empty message
  // would put the closing bracket there.
  EXPECT_NE(out[error + 6], ']') << "the page names no error";
  // The account is stored although the page is ng_join. A caller that gets ng_join therefore
  // cannot conclude that the account does not exist.
  EXPECT_EQ(Record("kim").account, "kim");
  EXPECT_EQ(Read(Box("kim")), "not a folder");
  // Where the mailbox is a folder again, the same values go in whole.
  fs::remove(Box("kim"));
  // The retry uses AU, not A: the account is already in the database, and adding it again would
  // end on ng_join.
  EXPECT_EQ(Admin("mode=AU&group=example.test&id=kim&fullname=Kim&boxsize=5000&usedpop3=on"), "ok_update");
  EXPECT_EQ(Read(Box("kim") / "size.ctl"), "5000");
}

TEST_F(AccountModesTest, QueryAndShownAccount) {
  ASSERT_EQ(Admin(kKim), "ok_join");
  // The account is found without regard to case: KIM finds the record stored as kim.
  EXPECT_EQ(Admin("mode=Q&group=example.test&id=KIM"), "ok_query");
  EXPECT_EQ(Admin("mode=Q&group=example.test&id=nobody"), "ng_query");
  // With an empty group the query ends on ok_query even for a name that does not exist, unlike the
  // line above.
  EXPECT_EQ(Admin("mode=Q&group=&id=nobody"), "ok_query");
  const std::string shown = Post("/admman/", "mode=SU&group=example.test&id=kim");
  EXPECT_NE(shown.find("PAGE update"), std::string::npos);
  EXPECT_NE(shown.find("[Kim]"), std::string::npos);
  EXPECT_NE(shown.find("[5000]"), std::string::npos);
  // No page ever shows a stored password.
  EXPECT_EQ(shown.find("Kim-1"), std::string::npos) << shown;
  for (const char* form : {"SP", "SF", "SY", "SE"}) {
    const std::string page = Post("/admman/", std::string("mode=") + form + "&group=example.test&id=kim");
    EXPECT_EQ(page.find("Kim-1"), std::string::npos) << page;
  }
  EXPECT_EQ(Page("/users/", "mode=SU&group=example.test&id=kim&oldpass=bad"), "ng_update");

  // The selection list of the domain's users marks the one asked about.
  ASSERT_EQ(Admin("mode=A&group=example.test&id=lee&newpass=Lee-1"), "ok_join");
  // domname asks for the list of users. The posted KIM marks the stored kim, and lee stays
  // unmarked; the comparison covers the order and the line ends too.
  const std::string list = Post("/admman/", "mode=Q&group=example.test&domname=example.test&id=KIM");
  EXPECT_NE(list.find("<OPTION VALUE=\"kim\" SELECTED>kim\r\n<OPTION VALUE=\"lee\">lee\r\n"),
            std::string::npos)
      << list;
}

// The command line answers in UTF-8: the list shows each record's columns
// (the password's left empty), and the names stored in Shift_JIS (as the
// pages post them) come out in UTF-8 among the fixed texts.
TEST_F(AccountModesTest, CommandLineListsUsersAndShowsAnAccount) {
  ASSERT_EQ(Admin(kKim), "ok_join");
  // "山田" in Shift_JIS, as a page posts it.
  ASSERT_EQ(Admin("mode=A&group=example.test&id=lee&newpass=Lee-1&fullname=%8ER%93c&homedir=/home/lee"),
            "ok_join");
  // An empty environment together with arguments makes the program take its command line path, so
  // no token, login or content length is needed. The return value is 0 even when nothing is
  // printed.
  auto run = [&](std::vector<std::string> args) {
    std::stringstream out;
    EXPECT_EQ(RunUserCgi(test::SourceOf({}, "", std::move(args)), out, work_), 0);
    return out.str();
  };
  // The columns are account, password, full name, domain and home folder, split by tabs. The two
  // tabs after kim enclose the empty password, and the tab before the line end is kim's empty home
  // folder.
  EXPECT_EQ(run({"mode=QL", "domname=example.test"}),
            "kim\t\tKim\texample.test\t\nlee\t\t山田\texample.test\t/home/lee\n");
  // A domain name that would lead out of the folder gives no output at all, not an error text.
  EXPECT_EQ(run({"mode=QL", "domname=../etc"}), "");
  const std::string shown = run({"mode=SU", "group=example.test", "domname=example.test", "id=kim"});
  EXPECT_NE(shown.find("アカウント:kim\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("メールボックスサイズ:5000\n"), std::string::npos);
  // POP3 shows as disabled because kKim posted usedpop3=on; IMAP4 was not posted and shows as
  // enabled.
  EXPECT_NE(shown.find("POP3:無効\n"), std::string::npos);
  EXPECT_NE(shown.find("IMAP4:有効\n"), std::string::npos);
  const std::string lee = run({"mode=SU", "group=example.test", "domname=example.test", "id=lee"});
  EXPECT_NE(lee.find("ユーザー氏名:山田\n"), std::string::npos) << lee;
  EXPECT_NE(lee.find("ホームデイレクトリ:/home/lee\n"), std::string::npos) << lee;
  // The pages keep the stored bytes.
  const std::string page = Post("/admman/", "mode=SU&group=example.test&id=lee");
  // The literal is split because a hex escape takes in every hex digit that follows: without the
  // break, \x93 and the letter c would be read as one number. The bytes are those posted as
  // %8ER%93c.
  EXPECT_NE(page.find("[\x8eR\x93"
                      "c]"),
            std::string::npos)
      << page;
}

TEST_F(AccountModesTest, ForwardAndTableFilesRefuseLineEndsAndUnsafeNames) {
  ASSERT_EQ(Admin(kKim), "ok_join");
  const std::string who = "group=example.test&id=kim&oldpass=Kim-1";
  // The file compared below shows how the form is stored: discard=on becomes Discard=no, and the
  // missing sender leaves ForwardFrom empty.
  EXPECT_EQ(Page("/users/", "mode=F&" + who + "&forward=a@example.org&discard=on"), "ok_forward");
  const std::string before = Read(Box("kim") / "zeb.ctl");
  EXPECT_EQ(before,
            "[autoforward]\r\nForwardTo=a@example.org\r\nForwardFrom=\r\n\r\n[Delivery]\r\nDiscard=no\r\n");
  // A line end in a value refuses the whole request; the file stays.
  EXPECT_EQ(Page("/users/", "mode=F&" + who + "&forward=a@b%0A[autoprocess]"), "(none)");
  EXPECT_EQ(Read(Box("kim") / "zeb.ctl"), before);
  EXPECT_EQ(Page("/users/", "mode=F&group=example.test&id=kim&oldpass=no&forward=x@y"), "ng_forward");

  EXPECT_EQ(Page("/users/", "mode=TS&" + who + "&tablename=..%2Fx&tabledata=evil"), "ng_table");
  EXPECT_EQ(Page("/users/", "mode=TS&" + who + "&tablename=a:b&tabledata=evil"), "ng_table");
  // Seen from mail_/kim, the name ../x would land here, so the test looks at the place an escaped
  // write would reach.
  EXPECT_FALSE(Has(mail_ / "x"));
  const std::string long_line(300, 'z');
  const std::string saved =
      Post("/users/", "mode=TS&" + who + "&tablename=noreply.txt&tabledata=one%0D%0A%0D%0A" + long_line);
  EXPECT_NE(saved.find("PAGE ok_table"), std::string::npos);
  // The blank line and the 300 characters are kept whole, and the last line gains a line end that
  // the form did not post.
  EXPECT_EQ(Read(Box("kim") / "noreply.txt"), "one\r\n\r\n" + long_line + "\r\n");
  EXPECT_NE(saved.find("[one\r\n\r\n" + long_line + "\r\n]"), std::string::npos) << saved;
}

// Machine accounts: the same modes change the system's accounts (as root,
// through the system's tools); the test's accounts and groups are its own.
class SystemAccountModesTest : public AccountModesTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp with user_ still empty, which is how TearDown knows that there
    // is nothing to delete.
    if (::geteuid() != 0) GTEST_SKIP() << "changes machine accounts (needs root)";
    AccountModesTest::SetUp();
    // The process number keeps names of parallel runs apart and the remainder keeps them short:
    // 123456 gives 23456 and the account orvwu23456.
    const std::string tag = std::to_string(::getpid() % 100000);
    user_ = "orvwu" + tag;
    mail_group_ = "orvwg" + tag;
    // Must come after the base SetUp, which writes 0 here.
    platform::RegWriteDword("SOFTWARE\\TRALM\\ZEB", "UserManager", 1);
    platform::RegWriteString("SOFTWARE\\TRALM\\ZEB", "MailGroup", mail_group_);
    ASSERT_EQ(platform::SystemAccounts().AddGroup(mail_group_), 0);
  }
  void TearDown() override {
    if (user_.empty()) return;
    // On success the test has already deleted this account, so the result is ignored; the call
    // matters when the test stops early, since the account would otherwise stay on the machine.
    platform::SystemAccounts().DeleteUser(user_);
    platform::SystemAccounts().DeleteGroup(mail_group_);
  }
  std::string user_, mail_group_;
};

TEST_F(SystemAccountModesTest, AddChangePasswordAndDeleteAMachineAccount) {
  const std::string who = "group=example.test&id=" + user_;
  ASSERT_EQ(Admin("mode=A&" + who + "&newpass=Pw-1-first&fullname=Kim"), "ok_join");
  platform::AccountInfo info;
  ASSERT_EQ(platform::UserGetInfo(user_, &info), 0);
  EXPECT_EQ(info.full_name, "Kim");
  // The add must also put the account into the configured mail group; the password checks below
  // name that group.
  EXPECT_EQ(platform::IsUserInGroup(user_, mail_group_), 1);
  EXPECT_EQ(Admin("mode=A&" + who + "&newpass=Pw-1-first"), "ng_join");
  // A name with a leading dash could be taken for an option by a command line tool, so it is
  // refused as bad data before an account is made.
  EXPECT_EQ(Admin("mode=A&group=example.test&id=-rf&newpass=x"), "ng_joindata");

  const std::string change = "mode=P&" + who + "&newpass=Pw-2-second&renewpass=Pw-2-second&oldpass=";
  EXPECT_EQ(Page("/users/", change + "wrong"), "ng_pass");
  EXPECT_EQ(Page("/users/", change + "Pw-1-first"), "ok_pass");
  // 0 means that the password was accepted. Testing the old one as well shows that the change
  // replaced it.
  EXPECT_NE(platform::SystemAccounts().CheckPassword(user_, "Pw-1-first", mail_group_), 0);
  EXPECT_EQ(platform::SystemAccounts().CheckPassword(user_, "Pw-2-second", mail_group_), 0);

  EXPECT_EQ(Admin("mode=D&" + who + "&box=on"), "ok_leave");
  // Asks the system itself, not the page, whether the account is gone.
  EXPECT_NE(platform::UserGetInfo(user_, &info), 0);
}

}  // namespace
}  // namespace orvel::usercgi
