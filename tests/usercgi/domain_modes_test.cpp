// The domain, alias and mailing list modes through the whole program: the
// pages chosen, what the stores hold afterwards (read back by the services'
// own readers), the operation password on the domain administrator's
// pages, and the command-line texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>

#include "common/accounts/domain_store.h"
#include "common/lists/alias_store.h"
#include "common/lists/list_store.h"
#include "common/lists/mailing_list.h"
#include "common/settings/admin_settings.h"
#include "common/settings/settings_access.h"
#include "mirror/list_members.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"
#include "tests/usercgi/cgi_test_support.h"
#include "usercgi/form_token.h"
#include "usercgi/program_frame.h"

namespace orvel::usercgi {
namespace {

namespace fs = std::filesystem;
using test::Env;

// SetUp writes templates for these names alone, so a page that a new test expects has to be added
// here.
constexpr const char* kPages[] = {
    "dom-join",     "dom-ng_join",  "dom-leave",   "dom-ng_leave", "dom-ok_leave", "dom-setup",
    "dom-select",   "usr-index",    "ali-index",   "ali-join",     "ali-ng_join",  "ali-leave",
    "ali-ng_leave", "ali-ok_leave", "ali-setup",   "ml-index",     "ml-join",      "ml-ng_join",
    "ml-leave",     "ml-ng_leave",  "ml-ok_leave", "ml-setup"};

// Sends requests through the whole program and then reads the result back through stores of its
// own over the same scratch installation. The answer page and the stored state are thus checked
// separately, which matters most for refusals: they must show the right page and also leave
// nothing behind.
class DomainModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = root_.path() / "work";
    fs::create_directories(work_);
    // boss and dom are the logins that Admin and DomAdmin send. dom is tied to example.test, which
    // is why requests for other.test are refused to him below.
    std::ofstream(work_ / "orvl-manager.ini") << "folder=" << (root_.path() / "tpl").string()
                                              << "\nurlpath=/cgi\nadmin=boss\ndomadmin=dom example.test\n";
    // Both sets get the same pages, so a page name tells where a request ended but not which set
    // it was taken from.
    for (const char* set : {"admman", "domman"}) {
      fs::create_directories(root_.path() / "tpl" / set);
      for (const char* page : kPages) {
        // Each page names itself and shows the values a page may show.
        std::ofstream(root_.path() / "tpl" / set / (std::string(page) + ".html"))
            << "PAGE " << page << "\n[%s]<!--dompass-->\n[%s]<!--domfolder-->\n[%d]<!--dommaxaccount-->\n"
            << "[%s]<!--mappedto-->\n[%s]<!--aliasesmessage-->\n<!--domlists-->\n<!--aliaseslists-->\n"
            << "[%s]<!--mladdinproc-->\n[%s]<!--mlpass-->\n<!--mllists-->\n<!--mlmembers-->\n";
      }
    }
    // The installation's settings key, which the stores write into.
    platform::RegWriteDword("SOFTWARE\\TRALM\\ZEB", "Clustering", 0);
    // The own account database (an unset source is the machine's accounts).
    platform::RegWriteDword("SOFTWARE\\TRALM\\ZEB", "UserManager", 0);
    // The tests take this domain as given. A failed ASSERT in SetUp keeps the test body from
    // running, so a broken setup does not show up as a row of misleading page errors.
    ASSERT_EQ(Domains().AddLocalDomain("example.test"), common::StoreStatus::kOk);
  }

  // Builds a new store on each call, so a read-back does not lean on anything an earlier store
  // object kept.
  common::DomainStore Domains() const { return common::DomainStore(layer_); }

  // Returns the full output, since many tests look for filled-in values as well as the page name.
  // The exit code is expected to be 0 for refusals too: a 403 or 400 is an answer, not a failed
  // run.
  std::string Post(const std::string& set, const std::string& body, const std::string& login) {
    Env env = {{"GATEWAY_INTERFACE", "CGI/1.1"},
               {"REQUEST_METHOD", "POST"},
               {"PATH_INFO", set},
               {"SERVER_NAME", "mail.test"},
               {"REMOTE_ADDR", "127.0.0.9"},
               {"HTTP_REFERER", "http://mail.test/cgi"},
               {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
               {"REMOTE_USER", login}};
    std::string full = body;
    // The token is bound to this login and this set, the same two values that go into REMOTE_USER
    // and PATH_INFO.
    if (auto key = LoadFormTokenKey(FormTokenKeyPath())) {
      full += "&formtoken=" + MakeFormToken(*key, login, set, std::time(nullptr));
    }
    // Has to follow the token, which is part of the body the program reads.
    env["CONTENT_LENGTH"] = std::to_string(full.size());
    std::stringstream out;
    EXPECT_EQ(RunUserCgi(test::SourceOf(env, full), out, work_), 0);
    return out.str();
  }
  // The page a request ends on, or its refusal's status.
  static std::string PageOf(const std::string& out) {
    const std::size_t at = out.find("PAGE ");
    // A page wins over a status; the status is looked at only when no template was shown. "PAGE
    // ml-join" gives ml-join, while an output with "Status: 403" and no marker gives 403.
    if (at != std::string::npos) return out.substr(at + 5, out.find_first_of("\r\n", at) - at - 5);
    for (const char* status : {"403", "400"}) {
      if (out.find(std::string("Status: ") + status) != std::string::npos) return status;
    }
    return "(none)";
  }
  // Login and page set go together here and in DomAdmin, so that a test differs only in its form
  // fields.
  std::string Admin(const std::string& body) { return PageOf(Post("/admman/", body, "boss")); }
  std::string DomAdmin(const std::string& body) { return PageOf(Post("/domman/", body, "dom")); }
  // The environment is empty and the arguments hold the fields as plain text, not URL-encoded. The
  // exit code is 0 even where the text is just ng.
  std::string Cli(std::vector<std::string> args) {
    std::stringstream out;
    EXPECT_EQ(RunUserCgi(test::SourceOf({}, "", std::move(args)), out, work_), 0);
    return out.str();
  }
  std::vector<common::AliasEntry> Aliases() const { return common::AliasStore(layer_).ListAliases(); }
  // Every path below the scratch root but the web manager's own logs.
  std::vector<std::string> Tree() const {
    std::vector<std::string> paths;
    for (const auto& e : fs::recursive_directory_iterator(root_.path())) {
      const std::string p = e.path().string();
      // The match is on the whole path, so a folder whose name starts with log drops out together
      // with everything in it.
      if (p.find("/log") == std::string::npos && p.find(".log") == std::string::npos) paths.push_back(p);
    }
    // Directory iteration has no fixed order; unsorted, two snapshots of the same tree could
    // compare unequal. A snapshot holds names, so it shows entries made or removed, not changed
    // contents.
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  // The clustering flag belongs to the process and outlives the fixture. The mirror test switches
  // it on, and without this reset later tests would look up members the mirrored way.
  void TearDown() override { common::SetClustering(0); }

  common::ListStore Lists() const { return common::ListStore(layer_); }

  orvel::test::ScratchRoot root_;
  // The initializer uses root_, so root_ must stay declared above it: members are built in the
  // order of declaration.
  common::AdminSettings layer_{common::AdminSettingsOptions{}, 0, (root_.path() / "spool/").string()};
  fs::path work_;
};

TEST_F(DomainModesTest, AdministratorAddsAndDeletesDomainsByHostNameOnly) {
  EXPECT_EQ(Admin("mode=MA&domname=second.test"), "dom-join");
  EXPECT_EQ(Domains().ListLocalDomains(), (std::vector<std::string>{"example.test", "second.test"}));

  // Taken once second.test exists, so that the refused names below have to leave the tree exactly
  // as it is.
  const std::vector<std::string> before = Tree();
  // SECOND.test is a duplicate in other letter case. %2F arrives as a slash, so the second name
  // reads x@../../etc and the third a/b. The rest are a parent folder, an empty name and an
  // underscore.
  for (const char* name : {"SECOND.test", "x@..%2F..%2Fetc", "a%2Fb", "..", "", "bad_name.test"}) {
    EXPECT_EQ(Admin(std::string("mode=MA&domname=") + name), "dom-ng_join") << name;
  }
  EXPECT_EQ(Tree(), before);
  EXPECT_EQ(Domains().ListLocalDomains().size(), 2u);

  EXPECT_EQ(Admin("mode=MD&domname=none.test"), "dom-ng_leave");
  // Deleting finds second.test although the case differs, just as adding took SECOND.test for the
  // same domain.
  EXPECT_EQ(Admin("mode=MD&domname=Second.Test"), "dom-ok_leave");
  EXPECT_EQ(Domains().ListLocalDomains(), std::vector<std::string>{"example.test"});

  // Adding and deleting are the administrator's.
  EXPECT_EQ(DomAdmin("mode=MA&domname=example.test&dompass=x"), "403");
  EXPECT_EQ(DomAdmin("mode=MD&domname=example.test&dompass=x"), "403");
}

TEST_F(DomainModesTest, SettingsSaveKeepsThePasswordOutOfEveryPage) {
  const std::string saved = Post("/admman/",
                                 "mode=MS&next=P&domname=example.test&dompass=u1,a1,l1&domlisten=1"
                                 "&domsmtpip=127.0.0.5&domfolder=ex&dommaxaccount=7",
                                 "boss");
  EXPECT_EQ(PageOf(saved), "dom-setup");
  // The templates have a slot for the password, so its absence means the value was withheld, not
  // that the page had no place for it.
  EXPECT_EQ(saved.find("u1"), std::string::npos) << saved;
  // The brackets come from the template's own slot format, which pins the value to a filled slot
  // and not to some other text on the page.
  EXPECT_NE(saved.find("[ex]"), std::string::npos);
  EXPECT_NE(saved.find("[7]"), std::string::npos);
  EXPECT_EQ(Domains().ReadOperationPassword("example.test"), "u1,a1,l1");
  EXPECT_EQ(Domains().ReadDomainSettings("example.test").smtp_ip, "127.0.0.5");

  // A save with an empty password field keeps the password; without
  // domlisten the addresses and the folder go.
  EXPECT_EQ(Admin("mode=MS&next=P&domname=example.test&dommaxaccount=3"), "dom-setup");
  EXPECT_EQ(Domains().ReadOperationPassword("example.test"), "u1,a1,l1");
  EXPECT_EQ(Domains().ReadDomainSettings("example.test").smtp_ip, "");
  // The limit does not depend on domlisten: it goes from 7 to 3 in the same save that clears the
  // address.
  EXPECT_EQ(Domains().ReadDomainSettings("example.test").max_accounts, 3u);

  // A bad folder is refused and changes nothing.
  EXPECT_EQ(Admin("mode=MS&next=P&domname=example.test&domlisten=1&domfolder=..%2F..%2Fetc"), "dom-join");
  // The save before had already emptied the folder, so an empty value here means that ../../etc
  // was not stored.
  EXPECT_EQ(Domains().ReadDomainSettings("example.test").folder, "");
  EXPECT_EQ(Admin("mode=MS&next=P&domname=none.test&dompass=x"), "dom-join");
  // Saving settings for an unknown name must not create the domain on the way.
  EXPECT_FALSE(Domains().IsLocalDomainName("none.test"));
}

TEST_F(DomainModesTest, DomainAdministratorNeedsThePartOfThePasswordBeforeAnything) {
  // The password has three parts split by commas: u1 opens the users (MU), a1 the aliases (MI) and
  // l1 the lists (MM). The settings (MS) take the whole string.
  ASSERT_EQ(Admin("mode=MS&next=P&domname=example.test&dompass=u1,a1,l1&dommaxaccount=4"), "dom-setup");
  // The domain has to exist, or the 403 for it below could come from a missing name instead of a
  // foreign domain.
  Domains().AddLocalDomain("other.test");
  // Each part is tried on its own page and on a wrong one, then empty and for another domain. MU
  // without a domain needs no password, as it only leads to the page for choosing one.
  struct Case {
    const char* body;
    const char* page;
  } const cases[] = {
      {"mode=MU&domname=example.test&dompass=u1", "usr-index"},
      {"mode=MI&domname=example.test&dompass=a1", "ali-index"},
      {"mode=MM&domname=example.test&dompass=l1", "ml-index"},
      {"mode=MI&domname=example.test&dompass=u1", "403"},
      {"mode=MU&domname=example.test&dompass=", "403"},
      {"mode=MU&domname=other.test&dompass=u1", "403"},
      {"mode=MU", "dom-select"},
      {"mode=MS&domname=example.test&dompass=u1,a1,l1", "dom-setup"},
      {"mode=MS&domname=example.test&dompass=u1", "403"},
  };
  for (const Case& c : cases) EXPECT_EQ(DomAdmin(c.body), c.page) << c.body;

  // A save with a wrong password is refused before anything is written.
  EXPECT_EQ(DomAdmin("mode=MS&next=P&domname=example.test&dompass=wrong&dommaxaccount=99"), "403");
  // Still the 4 saved by the administrator above, not the 99 that came with the wrong password.
  EXPECT_EQ(Domains().ReadDomainSettings("example.test").max_accounts, 4u);
  EXPECT_EQ(Domains().ReadOperationPassword("example.test"), "u1,a1,l1");
  EXPECT_EQ(DomAdmin("mode=MS&next=P&domname=example.test&dompass=u1,a1,l1&dommaxaccount=5"), "dom-setup");
  EXPECT_EQ(Domains().ReadDomainSettings("example.test").max_accounts, 5u);
  // For the domain administrator dompass proves his right to save; the stored password is the same
  // afterwards.
  EXPECT_EQ(Domains().ReadOperationPassword("example.test"), "u1,a1,l1");
}

TEST_F(DomainModesTest, DomainListsOnPagesAndTheCommandLine) {
  // Put in through the store directly, since the point is how a name with markup is shown, not
  // whether the form takes it.
  Domains().AddLocalDomain("b<i>.test");  // a hand-made entry, shown escaped
  const std::string page = Post("/admman/", "mode=ML&domname=EXAMPLE.test", "boss");
  EXPECT_EQ(PageOf(page), "dom-leave");
  // The request says EXAMPLE.test, yet the stored spelling is the one marked SELECTED, so the
  // preselection ignores letter case.
  EXPECT_NE(page.find("<OPTION VALUE=\"example.test\" SELECTED>example.test\r\n"), std::string::npos) << page;
  EXPECT_NE(page.find("<OPTION VALUE=\"b&lt;i&gt;.test\">b&lt;i&gt;.test\r\n"), std::string::npos);
  EXPECT_EQ(Admin("mode=ML&next=XS"), "dom-join");
  // Plain text needs no escaping, so the command line prints the name as stored, unlike the option
  // above.
  EXPECT_EQ(Cli({"mode=ML"}), "example.test\nb<i>.test\n");

  // Fills each setting with a value of its own, so that a swapped or dropped line in the text
  // below cannot go unnoticed.
  ASSERT_EQ(Admin("mode=MS&next=P&domname=example.test&dompass=u,a,l&domlisten=1&domsmtpip=127.0.0.5"
                  "&dompop3ip=127.0.0.6&domimap4ip=127.0.0.7&domfolder=ex&dommaxaccount=9"),
            "dom-setup");
  // Compared as a whole, so labels, order and line ends are all fixed. The password appears as
  // four asterisks, not as u,a,l.
  EXPECT_EQ(Cli({"mode=MS", "domname=example.test"}),
            "ドメイン名:example.test\n"
            "操作パスワード:****\n"
            "登録許可するユーザー数:9\n"
            "メールボックス選択:接続ＩＰドメインで区別する\n"
            "ＩＰアドレス（ＳＭＴＰ）:127.0.0.5\n"
            "ＩＰアドレス（ＰＯＰ３）:127.0.0.6\n"
            "ＩＰアドレス（ＩＭＡＰ４）:127.0.0.7\n"
            "フォルダ名:ex\n");
  EXPECT_EQ(Cli({"mode=MS", "domname=none.test"}), "ng\n");
}

TEST_F(DomainModesTest, AliasesAddShowSaveAndDelete) {
  const std::string added =
      Post("/admman/", "mode=NA&domname=example.test&aliases=info@example.test&mappedto=kim", "boss");
  EXPECT_EQ(PageOf(added), "ali-join");
  EXPECT_NE(added.find("[kim]"), std::string::npos);
  ASSERT_EQ(Aliases().size(), 1u);
  // The key the first alias gets in a fresh store: a number padded with zeros to eight digits.
  EXPECT_EQ(Aliases()[0].key, "00000001");
  EXPECT_EQ(Aliases()[0].mapped_to, "kim");
  // The name differs from the first alias only in case and counts as taken.
  EXPECT_EQ(Admin("mode=NA&domname=example.test&aliases=INFO@example.test&mappedto=lee"), "ali-ng_join");

  // Saving sets the saved flag the message reads; the shown value is
  // escaped.
  const std::string saved =
      Post("/admman/", "mode=NS&next=P&domname=example.test&aliases=info@example.test&mappedto=kim,%3Cb%3E",
           "boss");
  EXPECT_EQ(PageOf(saved), "ali-setup");
  EXPECT_NE(saved.find("[kim,&lt;b&gt;]"), std::string::npos) << saved;
  // The slot is a pair of brackets around the message, so an empty pair would mean that no message
  // was set.
  EXPECT_EQ(saved.find("[]<!--aliasesmessage-->"), std::string::npos);  // the message is shown
  EXPECT_EQ(Aliases()[0].mapped_to, "kim,<b>");
  // nobody is not an alias, so the slot stays empty; an x in it would make the page look as if the
  // alias existed.
  const std::string shown =
      Post("/admman/", "mode=NS&domname=example.test&aliases=nobody&mappedto=x", "boss");
  EXPECT_NE(shown.find("[]<!--mappedto-->"),
            std::string::npos);  // no posted value echoed for a missing alias

  EXPECT_EQ(Cli({"mode=NS", "aliases=info@example.test"}),
            "エイリアス名:info@example.test\n実アドレス:kim,<b>\n");
  // An asterisk for the domain lists the aliases without limiting them to one domain.
  EXPECT_EQ(Cli({"mode=NL", "domname=*"}), "info@example.test -> kim,<b>\n");
  EXPECT_EQ(Admin("mode=NL&next=XS&domname=example.test"), "ali-join");

  EXPECT_EQ(Admin("mode=ND&aliases=none@example.test"), "ali-ng_leave");
  EXPECT_EQ(Admin("mode=ND&aliases=Info@Example.Test"), "ali-ok_leave");
  EXPECT_TRUE(Aliases().empty());
}

TEST_F(DomainModesTest, AliasNamesLimitsAndDomainsAreChecked) {
  ASSERT_EQ(Admin("mode=MS&next=P&domname=example.test&dompass=u1,a1,l1"), "dom-setup");
  // Taken after the settings save, which may itself write to the tree; from here on nothing may
  // change until an alias is accepted.
  const std::vector<std::string> before = Tree();
  // Decoded, these are a path that climbs out of its folder, a name with a slash, an empty target
  // and a name with a blank.
  for (const char* body :
       {"aliases=x@..%2F..%2Fetc&mappedto=kim", "aliases=a%2Fb&mappedto=kim",
        "aliases=info@example.test&mappedto=", "aliases=a%20b@example.test&mappedto=kim"}) {
    EXPECT_EQ(Admin(std::string("mode=NA&domname=example.test&") + body), "ali-ng_join") << body;
  }
  // A line end in a value refuses the whole request.
  EXPECT_EQ(Admin("mode=NA&domname=example.test&aliases=info@example.test&mappedto=kim%0Aroot"), "400");
  EXPECT_TRUE(Aliases().empty());
  EXPECT_EQ(Tree(), before);

  // The domain administrator works on the aliases of his domain, with the
  // aliases' part of the password.
  const std::string mine = "mode=NA&domname=example.test&dompass=a1&aliases=info@example.test&mappedto=kim";
  EXPECT_EQ(DomAdmin(mine), "ali-join");
  // The name would be free and the domain is his; the users' part of the password is what gets it
  // refused.
  EXPECT_EQ(DomAdmin("mode=NA&domname=example.test&dompass=u1&aliases=sales@example.test&mappedto=kim"),
            "403");
  EXPECT_EQ(DomAdmin("mode=NA&domname=example.test&dompass=a1&aliases=sales@other.test&mappedto=kim"), "403");
  // A name without a domain cannot be placed in his domain and is refused like one from
  // other.test.
  EXPECT_EQ(DomAdmin("mode=NA&domname=example.test&dompass=a1&aliases=sales&mappedto=kim"), "403");
  EXPECT_EQ(Aliases().size(), 1u);

  // No alias beyond the domain's account limit.
  ASSERT_EQ(Admin("mode=MS&next=P&domname=example.test&dommaxaccount=2"), "dom-setup");
  const std::string add = "mode=NA&group=example.test&domname=example.test&mappedto=kim&aliases=";
  EXPECT_EQ(Admin(add + "sales@example.test"), "ali-join");
  EXPECT_EQ(Admin(add + "help@example.test"), "ali-ng_join");
  EXPECT_EQ(Aliases().size(), 2u);
}

TEST_F(DomainModesTest, ListsAreCreatedSavedWithTheirMembersAndDeleted) {
  ASSERT_EQ(Admin("mode=LA&domname=example.test&mlname=ml@example.test"), "ml-join");
  EXPECT_TRUE(Lists().ListExists("ml@example.test"));
  // Creating an existing list is not an error here: the same page comes back, whereas a second
  // alias of the same name is refused.
  EXPECT_EQ(Admin("mode=LA&domname=example.test&mlname=ml@example.test"), "ml-join");  // shown again

  const std::vector<std::string> before = Tree();
  // The same kinds of hostile names as for domains, plus a blank and a host with an underscore
  // after a proper local part.
  for (const char* name : {"x@..%2F..%2Fetc", "a%2Fb", "a%20b@example.test", "..", "ml@bad_host"}) {
    EXPECT_EQ(Admin(std::string("mode=LA&domname=example.test&mlname=") + name), "ml-ng_join") << name;
  }
  EXPECT_EQ(Tree(), before);

  // The shared start of the saves below; each appends its own members, so they all carry the
  // Reply-To flag and the password.
  const std::string list =
      "mode=LS&next=P&domname=example.test&mlname=ml@example.test&mlreplyto=on&mlpass=post1";
  // Two members, one with trailing blanks, a blank line between; one
  // escaped on the page.
  const std::string saved =
      Post("/admman/", list + "&mlmember=kim@example.test%0D%0A%0D%0Aa%3Cb%3E@example.org++%0A", "boss");
  EXPECT_EQ(PageOf(saved), "ml-setup");
  EXPECT_NE(saved.find("a&lt;b&gt;@example.org<BR>"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("post1"), std::string::npos);
  EXPECT_EQ(Lists().ListMembers("ml@example.test"),
            (std::vector<std::string>{"a<b>@example.org", "kim@example.test"}));
  // Asked through the lookup the services use, so a member stored in a form that only the store
  // understands would fail here.
  EXPECT_EQ(common::IsListMember("kim@example.test", "ml@example.test"), 1);
  EXPECT_EQ(Lists().ReadListSettings("ml@example.test").list_password.value_or(""), "post1");

  // A hostile member refuses the whole save.
  for (const char* members : {"a%2Fb", "a@b@example.test", "..", "x@..%2Fetc"}) {
    EXPECT_EQ(Admin(list + "&mlmember=lee@example.test%0A" + members), "ml-ng_join") << members;
  }
  EXPECT_EQ(Lists().ListMembers("ml@example.test").size(), 2u);
  // An empty password field keeps the password; members are removed too.
  EXPECT_EQ(
      Admin(
          "mode=LS&next=P&domname=example.test&mlname=ml@example.test&mlmembdel=1&mlmember=KIM@example.test"),
      "ml-setup");
  EXPECT_EQ(Lists().ListMembers("ml@example.test"), std::vector<std::string>{"a<b>@example.org"});
  EXPECT_EQ(Lists().ReadListSettings("ml@example.test").list_password.value_or(""), "post1");

  EXPECT_EQ(Cli({"mode=LL", "domname=*"}), "ml@example.test\n");
  const std::string text = Cli({"mode=LS", "mlname=ml@example.test"});
  const std::string rule(55, '-');
  // The first 56 characters: 55 dashes and the line end after them.
  EXPECT_EQ(text.substr(0, rule.size() + 1), rule + "\n");
  EXPECT_NE(text.find("[メーリングリスト名]\nml@example.test\n"), std::string::npos) << text;
  EXPECT_NE(text.find("投稿パスワード:****\n"), std::string::npos);
  EXPECT_EQ(text.find("post1"), std::string::npos);
  // The first save had sent mlreplyto=on; the removal left it out, and a flag that is not sent is
  // switched off.
  EXPECT_NE(text.find("Reply-To:ヘッダーを付加しない。\n"), std::string::npos);
  EXPECT_NE(text.find("投稿者の条件:誰でも\n"), std::string::npos);
  // Ends with the closing rule directly after the one member, so kim is really gone from the text
  // too.
  EXPECT_NE(text.find("[メンバー]\na<b>@example.org\n" + rule + "\n"), std::string::npos);
  EXPECT_EQ(Cli({"mode=LS", "mlname=none@example.test"}), "ng\n");

  // A list that is not there shows the defaults and saves nothing.
  EXPECT_EQ(Admin("mode=LS&next=P&domname=example.test&mlname=none@example.test&mlmember=kim@example.test"),
            "ml-setup");
  // The page alone looks like a successful save, so only the store can show that no list came into
  // being.
  EXPECT_FALSE(Lists().ListExists("none@example.test"));

  EXPECT_EQ(Admin("mode=LD&domname=example.test&mlname=ml@example.test"), "ml-ok_leave");
  EXPECT_FALSE(Lists().ListExists("ml@example.test"));
  // The same request a second time finds nothing to delete and says so.
  EXPECT_EQ(Admin("mode=LD&domname=example.test&mlname=ml@example.test"), "ml-ng_leave");

  // No list beyond the domain's account limit.
  ASSERT_EQ(Admin("mode=MS&next=P&domname=example.test&dommaxaccount=2"), "dom-setup");
  const std::string add = "mode=LA&group=example.test&domname=example.test&mlname=";
  EXPECT_EQ(Admin(add + "one@example.test"), "ml-join");
  EXPECT_EQ(Admin(add + "two@example.test"), "ml-join");
  EXPECT_EQ(Admin(add + "three@example.test"), "ml-ng_join");
  EXPECT_FALSE(Lists().ListExists("three@example.test"));
}

TEST_F(DomainModesTest, ModuleAndArchiveFolderAreTheAdministratorsAlone) {
  ASSERT_EQ(Admin("mode=MS&next=P&domname=example.test&dompass=u1,a1,l1"), "dom-setup");
  ASSERT_EQ(Admin("mode=LA&domname=example.test&mlname=ml@example.test"), "ml-join");
  const std::string spool = (root_.path() / "spool").string();
  const std::string save = "mode=LS&next=P&domname=example.test&mlname=ml@example.test";
  // The module is given as a bare file name, as in mod.so below; one with a path in it is refused.
  EXPECT_EQ(Admin(save + "&mladdinproc=..%2Fx.so"), "ml-ng_join");
  EXPECT_EQ(Admin(save + "&mlsavefolder=%2Fetc"), "ml-ng_join");
  // This path begins with the spool folder but leads out of it again through the parent step, so
  // comparing the beginning of the text would not be enough.
  EXPECT_EQ(Admin(save + "&mlsavefolder=" + spool + "%2F..%2Fetc"), "ml-ng_join");
  ASSERT_EQ(Admin(save + "&mladdinproc=mod.so&mlsavefolder=" + spool + "%2Farchive"), "ml-setup");

  // Asks for a Reply-To change along with each refused field. That makes the flag a witness: had
  // any part of a refused save been written, reply_to would no longer be 0.
  const std::string mine = save + "&dompass=l1&mlreplyto=on";
  EXPECT_EQ(DomAdmin(mine + "&mladdinproc=evil.so"), "403");
  EXPECT_EQ(DomAdmin(mine + "&mlsavefolder=%2Ftmp"), "403");
  EXPECT_EQ(DomAdmin(save + "&dompass=a1"), "403");
  EXPECT_EQ(Lists().ReadListSettings("ml@example.test").reply_to, 0u);
  EXPECT_EQ(DomAdmin(mine), "ml-setup");
  // His accepted save left out the module and the folder, and both keep the administrator's
  // values. Left-out fields must not be taken as empty here, or each save of his would wipe them.
  const common::ListSettings s = Lists().ReadListSettings("ml@example.test");
  EXPECT_EQ(s.reply_to, 1u);
  EXPECT_EQ(s.auto_module, "mod.so");
  EXPECT_EQ(s.list_save_folder, spool + "/archive");
  EXPECT_EQ(DomAdmin("mode=LA&domname=example.test&dompass=l1&mlname=ml@other.test"), "403");
  EXPECT_EQ(DomAdmin("mode=LA&domname=example.test&dompass=l1&mlname=bare"), "403");
}

TEST_F(DomainModesTest, MirroredMembersAndExtDatAreThoseTheServicesRead) {
  const fs::path spool = root_.path() / "spool";
  // Stored as a setting for the program's runs. The lookups in this test process read a flag of
  // their own, which is set further down.
  platform::RegWriteDword("SOFTWARE\\TRALM\\ZEB", "Clustering", 1);
  platform::RegWriteString("SOFTWARE\\TRALM\\ZEB", "MailSpoolDir", spool.string());
  ASSERT_EQ(Admin("mode=LA&domname=example.test&mlname=ml@example.test"), "ml-join");
  // A member another program put into ext.dat.
  ASSERT_EQ(
      mirror::MirrorAddMember(spool.string() + "/", "SOFTWARE\\TRALM\\ZEB\\Lists\\ml@example.test\\Members\\",
                              "ext@example.net"),
      0);
  ASSERT_EQ(Admin("mode=LS&next=P&domname=example.test&mlname=ml@example.test&mlmember=kim@example.test"),
            "ml-setup");
  // Switches this process to the mirrored lookup and gives it the spool root. Without both, the
  // checks below would not look where the program has written.
  common::SetClustering(1);
  common::SetSpoolRoot(spool.string() + "/");
  EXPECT_EQ(common::IsListMember("kim@example.test", "ml@example.test"), 1);
  EXPECT_EQ(common::IsListMember("EXT@example.net", "ml@example.test"), 1);
  // lee was never added; without this check, a lookup that says yes to everybody would pass.
  EXPECT_EQ(common::IsListMember("lee@example.test", "ml@example.test"), 0);
  // The mirror repeats the settings key as folders below reg, and a member added by the form is a
  // folder of its own at the end of that path.
  EXPECT_TRUE(
      fs::is_directory(spool / "reg/SOFTWARE/TRALM/ZEB/Lists/ml@example.test/Members/kim@example.test"));
  const std::string text = Cli({"mode=LS", "mlname=ml@example.test"});
  // The form's member comes first, then the one from ext.dat. The dash at the end is the start of
  // the closing rule, so nothing may follow the two.
  EXPECT_NE(text.find("[メンバー]\nkim@example.test\next@example.net\n-"), std::string::npos) << text;

  // The form can also remove a member it did not add: ext goes, and kim, kept in the other place,
  // stays.
  ASSERT_EQ(
      Admin(
          "mode=LS&next=P&domname=example.test&mlname=ml@example.test&mlmembdel=1&mlmember=ext@example.net"),
      "ml-setup");
  EXPECT_EQ(common::IsListMember("ext@example.net", "ml@example.test"), 0);
  EXPECT_EQ(common::IsListMember("kim@example.test", "ml@example.test"), 1);
  EXPECT_EQ(Admin("mode=LD&domname=example.test&mlname=ml@example.test"), "ml-ok_leave");
  // Deleting the list has to take the mirrored folder along, or its members would still lie in the
  // spool.
  EXPECT_FALSE(fs::exists(spool / "reg/SOFTWARE/TRALM/ZEB/Lists/ml@example.test"));
}

}  // namespace
}  // namespace orvel::usercgi
