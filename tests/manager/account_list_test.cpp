// The account list of the account manager: the loaders of users, aliases
// and lists, the mailbox files of an account, the list's texts, rules and
// sort, and the user commands add, delete and update on the own account
// database, driven through a scripted Ui on a fresh installation root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "common/accounts/account_db.h"
#include "common/accounts/account_db_writer.h"
#include "common/accounts/domain_store.h"
#include "common/lists/alias_store.h"
#include "common/lists/list_store.h"
#include "common/mailtext/scrambled_text.h"
#include "common/settings/admin_settings.h"
#include "manager/account_dialogs.h"
#include "manager/account_files.h"
#include "manager/account_list_view.h"
#include "manager/account_loaders.h"
#include "manager/domain_document.h"
#include "manager/manager_strings.h"
#include "manager/operation_password.h"
#include "manager/row_sort.h"
#include "manager/user_commands.h"
#include "tests/gui/scripted_ui.h"
#include "tests/platform/file_text.h"
#include "tests/platform/scratch_root.h"

namespace orvel::manager {
namespace {

using admin::kZebKey;

namespace fs = std::filesystem;
using test::ReadAll;
using test::ScriptedUi;
using test::WriteAll;

// Ends with a backslash so that a service's name can be appended directly.
constexpr const char* kServices = "SYSTEM\\CurrentControlSet\\Services\\";

// Encodes one record as a line of the account database. A line is 256 bytes long, so joined lines
// form a complete .idx file in which record n starts at n * 256. A record that cannot be encoded
// fails the test at this point.
std::string Line(const common::AccountRecord& record) {
  std::string line;
  EXPECT_EQ(common::EncodeAccountLine(record, false, line), common::AccountDbStatus::kOk);
  return line;
}

// Gives each test a new installation root with two domains, the account database as the source of
// users, and a scripted Ui. The usual order in a test is to write the database files, call
// Document(), then Show() to load a node's rows, and then run commands with the node number that
// Show() returned. The results are read from three places: the files, the rows and the messages in
// ui_.seen.
class ManagerAccountsTest : public ::testing::Test {
 protected:
  ManagerAccountsTest()
      : settings_(common::AdminSettingsOptions{.lock_mirrored_reads = false}, 0,
                  (scratch_.path() / "spool/").string()),
        texts_(ManagerStrings(), gui::Language::kEnglish),
        context_{settings_, texts_, run_} {
    // These folders and settings must be there before a document is started. UserManager and LDAP
    // are both 0, which selects the account database rather than another source. Membership names
    // the folder of the .idx files and MailInBoxDir the root of the mailboxes, so they have to
    // agree with what Db() and Box() return.
    run_.program_folder = (scratch_.path() / "prog/").string();
    fs::create_directories(run_.program_folder);
    fs::create_directories(db_folder_);
    fs::create_directories(mail_root_);
    settings_.CreateRegKey(kZebKey);
    settings_.SetRegDword(kZebKey, "UserManager", 0);
    settings_.SetRegDword(kZebKey, "LDAP", 0);
    settings_.SetRegString(kZebKey, "Membership", db_folder_.string() + "/");
    settings_.SetRegString(kZebKey, "MailInBoxDir", mail_root_.string() + "/%USERNAME%");
    const common::DomainStore store(settings_);
    for (const char* name : {"a.example", "b.example"}) {
      store.AddLocalDomain(name);
      common::DomainSettings values;
      values.listen = true;
      // This value becomes the folder level between the mail root and the account: user kim of
      // a.example has mail/f-a.example/kim.
      values.folder = std::string("f-") + name;
      store.WriteDomainSettings(name, values);
    }
  }

  fs::path Db(std::string_view domain) const { return db_folder_ / (std::string(domain) + ".idx"); }
  // Computes the expected path on its own, without asking the code under test. Pass the user in
  // lower case, since mailbox folders are named that way: the account "Kim" has the folder "kim".
  fs::path Box(std::string_view domain, std::string_view user) const {
    return mail_root_ / ("f-" + std::string(domain)) / user;
  }

  // Starts a new document and then empties ui_.seen, so that the messages a test compares are
  // those of its own steps. Call it before Show() and Names(), which use document_ without
  // checking it. A second call destroys the document before, and references to it become invalid.
  DomainDocument& Document() {
    document_ = std::make_unique<DomainDocument>(context_, ui_);
    document_->Start();
    ui_.seen.clear();
    return *document_;
  }

  // The "User" node of the domain selected and loaded, as the tree does.
  int Show(std::string_view domain, std::string_view kind = kUserKind) {
    // Selecting the node and loading its rows are two separate steps here. The database is read
    // during this call, so a file written afterwards does not appear in the rows.
    const int node = document_->FindNode(domain, kind);
    EXPECT_TRUE(document_->OnSelect(node));
    LoaderCall call{std::string(domain), std::string(kind), &document_->rows(), {}};
    LoadNodeRows(context_, ui_, document_->source(), call);
    return node;
  }

  std::vector<std::string> Names() const {
    // The names come in the order of the rows as they stand, so a sort or a deletion shows in the
    // result.
    std::vector<std::string> names;
    for (const ViewRow& row : document_->rows().rows()) names.push_back(row.name);
    return names;
  }

  // The Account dialog answered with `change` (and its OK check).
  void AnswerAccount(std::function<void(AccountDialog&)> change) {
    // The handler returns true, meaning OK, when the dialog's own check finds no error, and false
    // otherwise, so refused input acts like a cancelled dialog. The change is copied into the
    // handler because it runs later, when a command opens the dialog.
    ui_.OnDialog<AccountDialog>("Account", [this, change](AccountDialog& d) {
      change(d);
      return !d.OnOK(texts_).has_value();
    });
  }

  // The order of declaration matters. Members are built from top to bottom, so the scratch root
  // exists before the paths and settings made from it, and context_ comes after the three objects
  // it is made of. They are destroyed in reverse: the document goes first, while the context and
  // the Ui it was given still exist, and the scratch root goes last. A change a test makes to run_
  // or settings_ later is seen by the commands.
  test::ScratchRoot scratch_;
  fs::path db_folder_ = scratch_.path() / "db";
  fs::path mail_root_ = scratch_.path() / "mail";
  common::AdminSettings settings_;
  gui::Texts texts_;
  ManagerSettings run_;
  ManagerContext context_;
  ScriptedUi ui_;
  std::unique_ptr<DomainDocument> document_;
};

TEST_F(ManagerAccountsTest, OwnDatabaseLoadsAHundredRecordsACall) {
  std::string file;
  for (int i = 0; i < 250; ++i) {
    // Record 7 alone names a group; the others leave it empty, which gives both cases for the
    // group checks below.
    file += Line({"user" + std::to_string(i), "pw", "Name " + std::to_string(i),
                  i == 7 ? "other.example" : "", "/home/u" + std::to_string(i)});
  }
  WriteAll(Db("a.example"), file);
  Document();
  RowTable rows;
  LoaderCall call{"a.example", "User", &rows, {}};
  LoaderPage page;
  const std::uint32_t counts[] = {100, 100, 50};
  const std::uint32_t more[] = {1, 1, 0};
  // The same call and page objects are passed each time, which is how the loader goes on from
  // where it stopped. 250 records come as 100, 100 and 50, and more falls to 0 together with the
  // last records, not on an extra empty call.
  for (int i = 0; i < 3; ++i) {
    GetTavUserList(context_, ui_, call, page);
    EXPECT_EQ(page.count, counts[i]);
    EXPECT_EQ(page.more, more[i]);
    if (i == 0) {
      EXPECT_EQ(page.total, 250u);
    }
  }
  ASSERT_EQ(rows.size(), 250u);
  for (std::size_t i = 0; i < 250; ++i) {
    EXPECT_EQ(rows[i].name, "user" + std::to_string(i));
    // The index is the record's position in the whole file and does not start again at 0 with each
    // page of a hundred.
    EXPECT_EQ(rows[i].index, static_cast<int>(i));
  }
  EXPECT_EQ(rows[6].group, "a.example");  // empty group: the domain
  EXPECT_EQ(rows[7].group, "other.example");
  EXPECT_EQ(rows[0].kind, "User");
  EXPECT_TRUE(ui_.seen.empty() || ui_.seen.front().starts_with("progress"));

  // A hand-edited file whose lines are not 256 bytes: every record once.
  WriteAll(Db("b.example"), "short\r\n" + file.substr(0, 150 * 256) + "\n");
  // The first line is 7 bytes long, so the records after it no longer start at multiples of 256.
  // Reading in fixed steps would cut records apart or return some of them twice. The expected 151
  // rows are the short line plus 150 records; the additional line break at the end adds no row.
  RowTable again;
  LoaderCall call_b{"b.example", "User", &again, {}};
  LoaderPage page_b;
  do GetTavUserList(context_, ui_, call_b, page_b);
  while (page_b.more != 0);
  ASSERT_EQ(again.size(), 151u);  // "short" decodes to an account as well
  EXPECT_EQ(again[150].name, "user149");
  std::vector<std::string> names;
  for (const ViewRow& row : again.rows()) names.push_back(row.name);
  // Equal names become neighbours by sorting, so a single search for an adjacent pair finds any
  // record that was loaded twice.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());

  // No file: the paging ends at once, no message.
  LoaderCall none{"c.example", "User", &rows, {}};
  // The last value presets more to 1, so the 0 expected below must come from the loader itself.
  // Otherwise a loop such as the one above would not end for a domain without a file.
  LoaderPage page_none{0, 0, 0, 1};
  GetTavUserList(context_, ui_, none, page_none);
  EXPECT_EQ(page_none.more, 0u);
}

TEST_F(ManagerAccountsTest, DuplicateAccountsAreShownOnceAndExportedWithoutAMessage) {
  WriteAll(Db("a.example"), Line({"Taro", "plain", "Taro Y", "", "/h"}) + Line({"jiro", "x", "", "", ""}) +
                                Line({"taro", "p2", "", "", ""}));
  fs::create_directories(Box("a.example", "taro"));
  // Both spellings of the account lead to this one lower-case folder. The row of "Taro" therefore
  // shows the password file, the limit and the IMAP4 marker placed here.
  WriteAll(Box("a.example", "taro") / "apop.dat", "x");
  WriteAll(Box("a.example", "taro") / "size.ctl", "18446744073709551615");
  WriteAll(Box("a.example", "taro") / "$offimap4", "");
  Document();
  Show("a.example");
  // Both records stay in the list in file order. It is the message that appears once, and it names
  // the two spellings.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Taro", "jiro", "taro"}));
  EXPECT_EQ(std::count(ui_.seen.begin(), ui_.seen.end(), "message: A duplicated account exists.\nTaro\ntaro"),
            1);

  ui_.seen.clear();
  std::vector<std::string> lines;
  // With no row table but a callback, the loader hands over each row as it is read. This is the
  // export path, and it must not stop for the duplicate message, which is why ui_.seen has to stay
  // empty.
  LoaderCall call{"a.example", "User", nullptr, [&](const ViewRow& row) {
                    lines.push_back(UserListLine(row, AccountBackend::kAccountDb));
                  }};
  LoaderPage page;
  GetTavUserList(context_, ui_, call, page);
  EXPECT_TRUE(ui_.seen.empty());
  ASSERT_EQ(lines.size(), 3u);
  const std::string scrambled = common::ScrambleText("plain");
  EXPECT_EQ(lines[0].substr(0, 5), "Taro\t");
  // The password column starts at byte 5, after "Taro" and a tab. Its text is scrambled, beginning
  // with the byte 0xFF, although the record holds it as "plain".
  EXPECT_EQ(static_cast<unsigned char>(lines[0][5]), 0xFF);
  EXPECT_EQ(common::UnscrambleText(lines[0].substr(5, scrambled.size())), "plain");
  // Fields 9 and 10 say "refused": taro has the IMAP4 marker only.
  EXPECT_TRUE(lines[0].ends_with("\tTaro Y\ta.example\t/h\t1\t1\t18446744073709551615\t0\t1\r\n"))
      << lines[0];
  // jiro has no mailbox folder, so the five columns read from mailbox files are 0, while the empty
  // group is replaced by the domain.
  EXPECT_TRUE(lines[1].ends_with("\t\ta.example\t\t0\t0\t0\t0\t0\r\n")) << lines[1];

  ViewRow directory;
  directory.name = "d";
  directory.password = "secret";
  // For these two sources the password itself stays out of the export: the directory's line has
  // {MD5} with nothing after it, the system's line ten asterisks. The lengths 8 and 13 include
  // both tabs, so additional characters in the column would fail the check.
  EXPECT_EQ(UserListLine(directory, AccountBackend::kLdap).substr(0, 8), "d\t{MD5}\t");
  EXPECT_EQ(UserListLine(directory, AccountBackend::kSystem).substr(0, 13), "d\t**********\t");
  // The result for an account that is there is -1 in this case and not 1, so a caller has to
  // compare with 0. The letter case is ignored, and a database file that does not exist counts as
  // no records.
  EXPECT_EQ(AccountRecordExists(Db("a.example"), "TARO"), -1);
  EXPECT_EQ(AccountRecordExists(Db("a.example"), "saburo"), 0);
  EXPECT_EQ(CountAccountRecords(Db("a.example"), "TARO"), 2);
  EXPECT_EQ(CountAccountRecords(Db("none.example"), "taro"), 0);
}

TEST_F(ManagerAccountsTest, AliasAndListLoadersTakeTheDomainsAndBareNames) {
  const common::AliasStore aliases(settings_);
  // The 120 aliases of a.example and the bare one make 121 rows, one full page of 100 and a page
  // of 21. The alias of b.example must be left out although it is stored between them.
  for (int i = 0; i < 120; ++i) aliases.AddAlias("x" + std::to_string(i) + "@a.example", "t@a.example");
  aliases.AddAlias("other@b.example", "t@b.example");
  aliases.AddAlias("bare", "t@somewhere.example");
  const common::ListStore lists(settings_);
  lists.CreateList("ml@a.example");
  // The list is created with a capital B and is expected for b.example below, under the name as it
  // was written. Domains are compared without regard to case.
  lists.CreateList("ml@B.example");
  lists.CreateList("all");
  Document();

  RowTable rows;
  LoaderCall call{"A.EXAMPLE", "Aliases", &rows, {}};
  LoaderPage page;
  EnumAliases(context_, call, page);
  EXPECT_EQ(page.count, 100u);
  EXPECT_EQ(page.more, 1u);
  EnumAliases(context_, call, page);
  EXPECT_EQ(page.count, 21u);  // 20 of the domain and the bare one
  EXPECT_EQ(page.more, 0u);
  ASSERT_EQ(rows.size(), 121u);
  EXPECT_EQ(rows[120].name, "bare");
  // A row has no field of its own for an alias's target, so the target stands in full_name, the
  // second column.
  EXPECT_EQ(rows[120].full_name, "t@somewhere.example");
  EXPECT_EQ(rows[120].kind, "Aliases");
  EXPECT_FALSE(rows[0].key.empty());
  EXPECT_EQ(AliasListLine(rows[120]), "bare\tt@somewhere.example\r\n");

  // A key named by a short number takes its eight-digit name when the
  // aliases are loaded; one whose eight-digit name is taken stays.
  settings_.CreateRegKey("SOFTWARE\\TRALM\\ZEB\\Aliases\\500");
  settings_.SetRegString("SOFTWARE\\TRALM\\ZEB\\Aliases\\500", "MappedTo", "five@a.example");
  settings_.SetRegString("SOFTWARE\\TRALM\\ZEB\\Aliases\\500", "Alias", "five@a.example");
  settings_.CreateRegKey("SOFTWARE\\TRALM\\ZEB\\Aliases\\7");
  settings_.SetRegString("SOFTWARE\\TRALM\\ZEB\\Aliases\\7", "Alias", "seven@a.example");
  Show("a.example", kAliasesKind);
  std::vector<std::string> keys;
  for (const common::AliasEntry& e : aliases.ListAliases()) keys.push_back(e.key);
  EXPECT_NE(std::find(keys.begin(), keys.end(), "00000500"), keys.end());
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "500"), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "7"), keys.end());  // 00000007 is another alias
  common::AliasEntry five;
  // Finding the alias by its name after the key was renamed shows that its values went with it to
  // the new key.
  ASSERT_TRUE(aliases.FindAlias("five@a.example", five));
  EXPECT_EQ(five.mapped_to, "five@a.example");

  Show("b.example", kListKind);
  std::vector<std::string> names = Names();
  // Sorted first, so the check does not depend on the order in which the lists are stored.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"all", "ml@B.example"}));
  EXPECT_EQ(document_->rows()[0].kind, "MList");
}

TEST_F(ManagerAccountsTest, MailboxFolderFollowsTheServicesRules) {
  struct Case {
    const char* pattern;  // MailInBoxDir below the mail root ("" for the default)
    const char* domain;
    const char* account;
    // An empty pattern puts the mailbox below the home folder. With a root set, the domain's
    // folder and the account in lower case are appended, and a domain without a folder value adds
    // no level. Windows device names get an @ in front, also when an extension follows: "con.x"
    // becomes "@con.x", but "CONSOLE" is no device name and stays. An empty result means there is
    // no usable mailbox.
    std::string expected;
  } cases[] = {
      {"", "a.example", "user1", scratch_.path().string() + "/h/user1/INETMAIL/INBOX/"},
      {"/", "a.example", "User1", mail_root_.string() + "/f-a.example/user1/"},
      {"/", "c.example", "user1", mail_root_.string() + "/user1/"},  // no Folder value
      {"/", "a.example", "CON", mail_root_.string() + "/f-a.example/@con/"},
      {"/", "a.example", "con.x", mail_root_.string() + "/f-a.example/@con.x/"},
      {"/", "a.example", "CONSOLE", mail_root_.string() + "/f-a.example/console/"},
      {"/", "a.example", "../x", ""},  // no mailbox for a name that leaves its folder
  };
  for (const Case& c : cases) {
    // The setting is written again for each case, so the path must be worked out from the current
    // value at each call.
    settings_.SetRegString(kZebKey, "MailInBoxDir", *c.pattern ? mail_root_.string() + c.pattern : "");
    EXPECT_EQ(GetAccountMailbox(context_, c.domain, c.account, (scratch_.path() / "h/user1").string()),
              c.expected)
        << c.account;
  }
}

TEST_F(ManagerAccountsTest, MailboxFilesAreWrittenAndReadBack) {
  const fs::path box = Box("a.example", "kim");
  // Writing a mailbox file does not create the folder. It fails until CreateMailboxFolder has run,
  // and callers have to keep to that order.
  EXPECT_FALSE(WriteSizeLimit(context_, "a.example", "kim", "", 5));  // no folder yet
  ASSERT_TRUE(CreateMailboxFolder(context_, "a.example", "kim", ""));
  EXPECT_TRUE(WriteApopPassword(context_, "a.example", "kim", "s3cret", ""));
  // The scrambling can be undone, as the next check does, so the file has to be readable by its
  // owner alone.
  EXPECT_EQ(fs::status(box / "apop.dat").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(common::UnscrambleText(ReadAll(box / "apop.dat")), "s3cret");
  // -1 converted to 64 unsigned bits is 18446744073709551615. The file must hold that number and
  // not "-1", and reading it back must give UINT64_MAX.
  EXPECT_TRUE(WriteSizeLimit(context_, "a.example", "kim", "", static_cast<std::uint64_t>(std::int64_t{-1})));
  EXPECT_EQ(ReadAll(box / "size.ctl"), "18446744073709551615");
  EXPECT_TRUE(SetOffPop3(context_, "a.example", "kim", "", true));
  EXPECT_TRUE(WriteSharedFolder(context_, "a.example", "kim", "", "public", true));
  // The leading blanks, the mixed case and the CR LF ends test how tolerant the reading is. Two
  // action lines stand here, and the 1 expected below is the value for forwarding, which the
  // second line asks for.
  WriteAll(box / "ZEB.CTL", "  [AutoReply]\r\n[autoforward]\r\n");

  ViewRow row;
  EXPECT_EQ(CheckUserFile(context_, "a.example", "kim", "", row), 1);
  EXPECT_EQ(row.smtp_auth + row.apop, 2);  // one file serves both services
  EXPECT_EQ(row.limit, UINT64_MAX);
  EXPECT_EQ(row.pop3_off, 1);
  EXPECT_EQ(row.imap4_off, 0);
  EXPECT_EQ(row.shared_folder, "public");
  EXPECT_EQ(row.shared_writable, 1);
  // The row shows what the delivery agent does: the last action line wins.
  EXPECT_EQ(row.mail_control, 1);

  // Files of another case are found; removing writes nothing new.
  fs::rename(box / "size.ctl", box / "SIZE.CTL");
  fs::rename(box / "$shared", box / "$Shared");
  // Written without the mark for write access, the file still names the folder, but the row must
  // now say that it is not writable.
  WriteAll(box / "$Shared", "public");
  EXPECT_EQ(CheckUserFile(context_, "a.example", "kim", "", row), 1);
  EXPECT_EQ(row.limit, UINT64_MAX);
  EXPECT_EQ(row.shared_writable, 0);
  // A limit of 0 and an empty folder name are stored by removing the file. The files now carry
  // other capitals than the writing code uses, so removal has to look up the name regardless of
  // case, or the old limit would go on being read.
  EXPECT_TRUE(WriteSizeLimit(context_, "a.example", "kim", "", 0));
  EXPECT_TRUE(WriteSharedFolder(context_, "a.example", "kim", "", "", false));
  EXPECT_FALSE(fs::exists(box / "SIZE.CTL"));
  EXPECT_FALSE(fs::exists(box / "$Shared"));
  // A line break in the folder name is refused, as the name is stored in a text file.
  EXPECT_FALSE(WriteSharedFolder(context_, "a.example", "kim", "", "a\nb", false));

  // Two password file names: both written, reported one by one.
  settings_.CreateRegKey(std::string(kServices) + "ORVLPOP3S");
  // Just the POP3 service gets another file name, so from here on two files matter: pop.dat for it
  // and apop.dat for the other service.
  settings_.SetRegString(std::string(kServices) + "ORVLPOP3S", "PasswordFile", "pop.dat");
  EXPECT_TRUE(DeleteApopPassword(context_, "a.example", "kim", ""));
  EXPECT_TRUE(WriteApopPassword(context_, "a.example", "kim", "x", ""));
  EXPECT_TRUE(fs::exists(box / "pop.dat"));
  // Now one of the two files is gone, so the flags must differ: smtp_auth follows apop.dat and
  // apop follows pop.dat. With one shared name they can only change together.
  fs::remove(box / "apop.dat");
  CheckUserFile(context_, "a.example", "kim", "", row);
  EXPECT_EQ(row.smtp_auth, 0);
  EXPECT_EQ(row.apop, 1);

  // A move keeps every file; a delete removes the files and the folder.
  ASSERT_TRUE(CreateMailboxFolder(context_, "a.example", "lee", ""));
  // The target folder exists already and is empty. The move must fill it and also remove the old
  // folder.
  EXPECT_TRUE(MoveMailbox(context_, "a.example", "kim", "lee", ""));
  EXPECT_FALSE(fs::exists(box));
  EXPECT_TRUE(fs::exists(Box("a.example", "lee") / "pop.dat"));
  EXPECT_TRUE(DeleteMailbox(context_, "a.example", "lee", ""));
  EXPECT_FALSE(fs::exists(Box("a.example", "lee")));

  // The two functions differ in what they pass over, starting at the separator's position 3.
  // SkipKeySeparator passes blanks and a single equals sign: "key = yes" gives "yes", "key==text"
  // gives "=text". SkipEqualSigns passes the separator and the equals signs after it but keeps
  // further blanks: "key   yes" gives "  yes" with two blanks, "key==text" gives "text". Use the
  // second where leading blanks belong to the value.
  struct Skip {
    const char* line;
    std::size_t separator;
    const char* key_value;
    const char* text_value;
  } skips[] = {
      {"key=yes", 3, "yes", "yes"},    {"key yes", 3, "yes", "yes"},      {"key   yes", 3, "yes", "  yes"},
      {"key = yes", 3, "yes", " yes"}, {"key==text", 3, "=text", "text"},
  };
  for (const Skip& s : skips) {
    const std::string_view line = s.line;
    EXPECT_EQ(line.substr(SkipKeySeparator(line, s.separator)), s.key_value) << s.line;
    EXPECT_EQ(line.substr(SkipEqualSigns(line, s.separator)), s.text_value) << s.line;
  }
}

TEST_F(ManagerAccountsTest, AccountNamesAreCheckedRuleByRule) {
  struct Case {
    const char* name;
    std::uint32_t dot_rule;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {"", 0, "The account is a blank."},
      {"a\tb", 0, "It has an invalid character."},
      {"\xe5\xa4\xaa", 0, "It has an invalid character."},
      {"a@b", 0, "It has an invalid character."},
      {"   ", 0, "It is invalid only with a 'space'."},
      {".", 0, "It is invalid only with a 'period'."},
      {".a", 0, nullptr},
      {"a.", 0, nullptr},
      {"a..b", 0, nullptr},
      {".a", 1, "A period '.' can't be used for the head of the account."},
      {"a.", 1, "A period '.' can't be used for the end of the account."},
      {"a..b", 1, "A period to continue '..' in the account can't be used."},
      {"ab ", 0, "The 'space' at the end is invalid."},
      {"a b", 1, nullptr},
  };
  settings_.CreateRegKey("SOFTWARE\\ORVEL\\ZEB\\Secur");
  for (const Case& c : cases) {
    // The rule is changed between the calls, so the check has to read it each time. With 0,
    // periods at the head, at the end or doubled are accepted, but a name that is just a period is
    // still refused; with 1 each of the three has its own message.
    settings_.SetRegDword("SOFTWARE\\ORVEL\\ZEB\\Secur", "DotRule", c.dot_rule);
    ui_.seen.clear();
    EXPECT_EQ(CheckAccountName(context_, ui_, c.name), c.message ? 0 : 1) << c.name;
    if (c.message) {
      EXPECT_EQ(ui_.seen, std::vector<std::string>{std::string("message [account]: ") + c.message});
    }
  }
}

TEST_F(ManagerAccountsTest, LinesShowTheirKindsColumnsAndCommandsFollowTheMode) {
  ViewRow user;
  user.kind = "User";
  user.name = "kim";
  // A home text that starts with a line break is shown as an empty cell.
  user.home = "\nx";
  user.mail_control = 1;
  user.apop = 1;
  user.limit = 1;
  user.imap4_off = 1;
  // The limit column says Yes for any limit set and does not show the number. The last two columns
  // turn their flags round: pop3_off 0 reads "enable", imap4_off 1 reads "disable".
  const char* expected[] = {"kim", "", "", "", "forward", "No", "Yes", "Yes", "enable", "disable"};
  for (int c = 0; c < 10; ++c) EXPECT_EQ(RowText(texts_, user, c), expected[c]) << c;
  // The alias is copied from the user with its flags still set. Column 4 must be empty all the
  // same, because the kind decides which columns a row has.
  ViewRow alias = user;
  alias.kind = "Aliases";
  alias.full_name = "to@x.example";
  EXPECT_EQ(RowColumnCount(alias), 2);
  EXPECT_EQ(RowText(texts_, alias, 1), "to@x.example");
  EXPECT_EQ(RowText(texts_, alias, 4), "");

  EXPECT_EQ(ListColumns(ViewMode::kUser).size(), 10u);
  EXPECT_EQ(ListColumns(ViewMode::kAliases).size(), 2u);
  // The name of a domain in place of a kind means that the domain node itself is selected, which
  // has no list mode.
  EXPECT_EQ(ModeOfNode("a.example"), ViewMode::kNone);
  // Adding is possible with the last argument false, while deleting needs it to be true. A command
  // of another kind stays disabled in either case.
  EXPECT_TRUE(ListCommandEnabled(kCmdUserAdd, ViewMode::kUser, false));
  EXPECT_FALSE(ListCommandEnabled(kCmdUserDelete, ViewMode::kUser, false));
  EXPECT_TRUE(ListCommandEnabled(kCmdUserDelete, ViewMode::kUser, true));
  EXPECT_FALSE(ListCommandEnabled(kCmdUserAdd, ViewMode::kList, true));
  EXPECT_EQ(ListKeyCommand(kKeyInsert, ViewMode::kList), kCmdListAdd);
  EXPECT_EQ(ListKeyCommand(kKeyEnter, ViewMode::kUser), kCmdUserUpdate);
  EXPECT_EQ(ListKeyCommand(kKeyDelete, ViewMode::kNone), 0);
  const std::vector<int> menu = ListContextMenu(ViewMode::kUser);
  EXPECT_EQ(std::count(menu.begin(), menu.end(), kCmdVirusFilter), 0);
  EXPECT_EQ(menu.size(), 12u);
}

// The list's exchange sort, as the oracle of the n log n order.
std::vector<std::size_t> ExchangeSort(const std::vector<ViewRow>& rows, int column, bool ascending) {
  // Sorts positions and leaves the rows where they are: order[k] is the position of the row to
  // show in line k.
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const bool text = column <= 3;
  const std::size_t n = order.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 1; j < n - i; ++j) {
      const int c = CompareRows(rows[order[j - 1]], rows[order[j]], column);
      // Ascending order and descending text columns leave equal rows in place. Descending number
      // columns also exchange equal rows, so their order depends on the passes made: three equal
      // rows 0, 1, 2 become 1, 2, 0 in the first pass and 2, 1, 0 in the second. A stable sort
      // would keep 0, 1, 2, and that is the difference the faster sort has to reproduce.
      const bool exchange = ascending ? c > 0 : (text ? c < 0 : c <= 0);
      if (exchange) std::swap(order[j - 1], order[j]);
    }
  }
  return order;
}

// Makes rows with many ties on purpose: eight short names that differ partly in case alone, and
// numbers from a small range set by spread. Without ties the test could not tell a correct order
// of equal rows from a wrong one. The generator starts from the given seed, so a failing seed can
// be run again.
std::vector<ViewRow> RandomRows(std::size_t n, unsigned seed, int spread) {
  std::mt19937 random(seed);
  const auto pick = [&](int most) { return static_cast<int>(random() % static_cast<unsigned>(most + 1)); };
  const char* names[] = {"a", "A", "b", "B", "ab", "Ab", "aB", ""};
  std::vector<ViewRow> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    ViewRow& r = rows[i];
    r.index = static_cast<int>(i);
    r.name = names[pick(7)];
    r.full_name = names[pick(7)] + std::string(names[pick(7)]);
    r.home = std::to_string(pick(spread));
    r.group = names[pick(3)];
    r.mail_control = pick(2);
    r.smtp_auth = pick(1);
    r.apop = pick(1);
    // About one limit in four lies just below UINT64_MAX and the others are small, so values
    // beyond the signed 64-bit range are part of the comparison.
    r.limit = pick(3) == 0 ? UINT64_MAX - static_cast<std::uint64_t>(pick(spread))
                           : static_cast<std::uint64_t>(pick(spread));
    r.pop3_off = pick(1);
    r.imap4_off = pick(1) - pick(1);  // -1, 0 or 1: signed
  }
  return rows;
}

TEST_F(ManagerAccountsTest, SortGivesTheExchangeSortsOrder) {
  for (unsigned seed = 0; seed < 40; ++seed) {
    // The sizes run from 1 to 20 rows and the spread from 3 to 7. Such small tables keep the
    // oracle cheap, so each column can be tried in both directions.
    const std::vector<ViewRow> rows = RandomRows(seed % 20 + 1, seed, 3 + static_cast<int>(seed % 5));
    for (int column = 0; column < kSortColumns; ++column) {
      for (const bool ascending : {true, false}) {
        ASSERT_EQ(SortOrder(rows, column, ascending), ExchangeSort(rows, column, ascending))
            << "seed " << seed << " column " << column << " ascending " << ascending;
      }
    }
  }
  // 10,000 rows: the number columns (where equal rows move) in full.
  const std::vector<ViewRow> many = RandomRows(10000, 7, 40);
  // The oracle makes n(n-1)/2 comparisons, about 50 million for 10,000 rows, so just two columns
  // are tried at this size and the text columns below with 2,000 rows.
  for (const int column : {5, 7}) {
    EXPECT_EQ(SortOrder(many, column, false), ExchangeSort(many, column, false)) << column;
  }
  const std::vector<ViewRow> texts = RandomRows(2000, 8, 40);
  EXPECT_EQ(SortOrder(texts, 1, false), ExchangeSort(texts, 1, false));
  EXPECT_EQ(SortOrder(texts, 2, true), ExchangeSort(texts, 2, true));
}

TEST_F(ManagerAccountsTest, ColumnClicksFlipOneSharedDirection) {
  DomainDocument& doc = Document();
  ViewRow r;
  r.kind = "User";
  for (const char* name : {"b", "a", "c"}) {
    r.name = name;
    r.index = static_cast<int>(doc.rows().size());
    doc.rows().Append(r);
  }
  ListSort sort;
  // The click on a domain node is refused and must not use up a change of direction: the next
  // click on the same column still sorts in ascending order.
  EXPECT_FALSE(sort.OnColumnClick(context_, ui_, doc.rows(), 0, true));  // a domain node
  EXPECT_TRUE(sort.OnColumnClick(context_, ui_, doc.rows(), 0, false));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
  // "a" was appended second and keeps index 1 in the first line. The index tells which record a
  // row belongs to, so it must not be numbered anew by a sort.
  EXPECT_EQ(doc.rows()[0].index, 1);  // indexes stay with their rows
  EXPECT_TRUE(sort.OnColumnClick(context_, ui_, doc.rows(), 0, false));
  EXPECT_EQ(Names(), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_TRUE(sort.OnColumnClick(context_, ui_, doc.rows(), 1, false));  // another column: ascending
  EXPECT_TRUE(sort.ascending());
  EXPECT_EQ(ui_.seen.back(), "progress: : Sorting.....");
}

TEST_F(ManagerAccountsTest, AddWritesTheRecordTheMailboxAndTheRow) {
  DomainDocument& doc = Document();
  UserCommands users(context_, ui_, doc);
  const int node = Show("a.example");
  AnswerAccount([](AccountDialog& d) {
    // The dialog opens with the domain of the selected node and with the password files ticked,
    // before the test changes anything.
    EXPECT_EQ(d.data.domain, "a.example");
    EXPECT_TRUE(d.data.auth_files);
    d.data.account = "Kim";
    d.data.password = "pw1";
    d.data.full_name = "Kim Lee";
    d.data.domain = "changed.example";  // the record keeps the tree's domain
    d.data.box_limit = "5000";
    d.data.disable_imap4 = true;
  });
  users.OnUserAdd(node);
  common::AccountRecord record;
  // The search ignores case, and 1 means found. The record returned keeps the spelling "Kim" that
  // was typed.
  ASSERT_EQ(common::FindAccountRecord(Db("a.example"), "kim", record), 1);
  EXPECT_EQ(record.account + "|" + record.password + "|" + record.group, "Kim|pw1|a.example");
  const fs::path box = Box("a.example", "kim");
  EXPECT_EQ(common::UnscrambleText(ReadAll(box / "apop.dat")), "pw1");
  EXPECT_EQ(ReadAll(box / "size.ctl"), "5000");
  EXPECT_TRUE(fs::exists(box / "$offimap4"));
  ASSERT_EQ(doc.rows().size(), 1u);
  EXPECT_EQ(doc.rows()[0].name, "Kim");
  EXPECT_EQ(RowText(texts_, doc.rows()[0], 7), "Yes");
  EXPECT_EQ(RowText(texts_, doc.rows()[0], 9), "disable");

  // With SecureAccountDB the record's password is scrambled.
  settings_.SetRegDword(kZebKey, "SecureAccountDB", 1);
  AnswerAccount([](AccountDialog& d) {
    d.data.account = "lee";
    d.data.password = "pw2";
  });
  users.OnUserAdd(node);
  common::AccountRecord stored;
  const std::string lines = ReadAll(Db("a.example"));
  // Two records of 256 bytes each, so the second account's line starts at byte 256.
  ASSERT_EQ(lines.size(), 512u);
  common::DecodeAccountLine(lines.substr(256), stored);
  EXPECT_EQ(static_cast<unsigned char>(stored.password[0]), 0xFF);
  // The row keeps the password as it was typed. Scrambling applies to the stored record, which
  // decoding the line leaves scrambled.
  EXPECT_EQ(doc.rows()[1].password, "pw2");
}

TEST_F(ManagerAccountsTest, AddRefusesBeforeWritingAnything) {
  DomainDocument& doc = Document();
  UserCommands users(context_, ui_, doc);
  // Written before Show(), so that taro is among the rows and in the file when the overlap is
  // checked.
  WriteAll(Db("a.example"), Line({"taro", "p", "", "", ""}));
  common::ListStore(settings_).CreateList("news@a.example");
  const int node = Show("a.example");
  const std::string before = ReadAll(Db("a.example"));
  struct Case {
    std::string account;
    std::string password;
    std::string full_name;
    std::string message;
  } cases[] = {
      {"TARO", "p", "", "It overlaps."},
      {"news", "p", "", "It overlaps a mailing list account."},
      {"ab ", "p", "", "The 'space' at the end is invalid."},
      {"new", "", "", "The password is a blank."},
      {"new", "p", "x\ty", "It has an invalid character."},
      {"long", std::string(64, 'p'), std::string(108, 'f'),
       "The account's values are too long to be stored."},
  };
  for (const Case& c : cases) {
    ui_.seen.clear();
    // This handler returns true without calling the dialog's own check, so the refusals below come
    // from the add command. It is registered again for each case because it refers to the loop's
    // values.
    ui_.OnDialog<AccountDialog>("Account", [&](AccountDialog& d) {
      d.data.account = c.account;
      d.data.password = c.password;
      d.data.full_name = c.full_name;
      // The last case depends on this length: 4 bytes of account, 64 of password, 108 of full name
      // and 80 of home folder already make 256. That leaves no room in a 256-byte line for the
      // group or the line end.
      d.data.home = std::string(80, 'h');
      return true;
    });
    users.OnUserAdd(node);
    EXPECT_EQ(ui_.seen.back(), "message [account]: " + c.message) << c.account;
  }
  // Compares the whole file byte for byte, so a refused account must not even cause the database
  // to be written in another form.
  EXPECT_EQ(ReadAll(Db("a.example")), before);
  EXPECT_EQ(doc.rows().size(), 1u);
  EXPECT_FALSE(fs::exists(Box("a.example", "new")));
  EXPECT_FALSE(fs::exists(Box("a.example", "long")));

  // Operation control 6 refuses adding and updating, not deleting.
  run_.user_ctl = 6;
  ui_.seen.clear();
  users.OnUserAdd(node);
  users.OnUserUpdate(node, {"taro"});
  EXPECT_EQ(ui_.seen, (std::vector<std::string>{"message [account]: refused entry.",
                                                "message [account]: refused editing"}));
  // The domain's account limit, and a domain node selected.
  run_.user_ctl = 0;
  common::DomainSettings values = common::DomainStore(settings_).ReadDomainSettings("a.example");
  // One account is already in the domain, so the limit of 1 is reached. The settings are read
  // first and written back complete, which keeps the domain's folder value.
  values.max_accounts = 1;
  common::DomainStore(settings_).WriteDomainSettings("a.example", values);
  ui_.seen.clear();
  users.OnUserAdd(node);
  // An empty kind finds the domain's own node, under which no account can be added.
  users.OnUserAdd(doc.FindNode("a.example", ""));
  EXPECT_EQ(ui_.seen, (std::vector<std::string>{
                          "message [account]: The number of the registration accounts exceeds limiting.",
                          "message [account]: Select Domain."}));
}

TEST_F(ManagerAccountsTest, DeleteFindsRowsByNameAndRemovesTheMailboxAfterTheRecord) {
  WriteAll(Db("a.example"), Line({"r0", "p", "", "", ""}) + Line({"r1", "p", "", "", ""}) +
                                Line({"r2", "p", "", "", ""}) + Line({"r3", "p", "", "", ""}) +
                                Line({"r4", "p", "", "", ""}));
  for (const char* name : {"r0", "r1", "r2", "r3", "r4"}) WriteAll(Box("a.example", name) / "apop.dat", "x");
  DomainDocument& doc = Document();
  UserCommands users(context_, ui_, doc);
  const int node = Show("a.example");
  ListSort sort;
  sort.OnColumnClick(context_, ui_, doc.rows(), 0, false);
  sort.OnColumnClick(context_, ui_, doc.rows(), 0, false);  // descending: positions no longer records
  ASSERT_EQ(Names(), (std::vector<std::string>{"r4", "r3", "r2", "r1", "r0"}));

  // Cancel at the first question keeps r2 and asks again for r0.
  int asked = 0;
  ui_.OnDialog<DeleteConfirmDialog>("DeleteConfirm", [&](DeleteConfirmDialog& d) {
    ++asked;
    // False stands for Cancel. It applies to r2 alone, so the command must go on to the next name
    // instead of ending there.
    return d.data.text != "r2 Deletion OK?";
  });
  users.OnUserDelete(node, {"r2", "r0"});
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"r4", "r3", "r2", "r1"}));
  EXPECT_EQ(CountAccountRecords(Db("a.example"), "r0"), 0);
  EXPECT_FALSE(fs::exists(Box("a.example", "r0")));
  EXPECT_TRUE(fs::exists(Box("a.example", "r2")));
  // The rows after the deleted record moved down one.
  EXPECT_EQ(doc.rows()[0].index, 3);

  // "Hides a confirming DIALOG." at the first question: no second one.
  asked = 0;
  ui_.OnDialog<DeleteConfirmDialog>("DeleteConfirm", [&](DeleteConfirmDialog& d) {
    ++asked;
    d.data.hide_next = true;
    return true;
  });
  // One question covers both names, as the first answer hides the next one. Both accounts must
  // still be deleted.
  users.OnUserDelete(node, {"r3", "r1"});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"r4", "r2"}));

  // A database that cannot be changed (its lock cannot be made): the
  // failure is shown, the record, the row and the mailbox stay.
  fs::remove(db_folder_ / "a.example.idx.lck");
  // A folder with the lock file's name keeps the lock from being made. The file of that name has
  // to be removed first, as a folder cannot be created over it.
  fs::create_directories(db_folder_ / "a.example.idx.lck");
  ui_.seen.clear();
  users.OnUserDelete(node, {"r2"});
  fs::remove(db_folder_ / "a.example.idx.lck");
  EXPECT_EQ(ui_.seen.back().substr(0, 9), "message: ");
  EXPECT_NE(ui_.seen.back().find("アカウントデータベース"), std::string::npos);
  EXPECT_TRUE(fs::exists(Box("a.example", "r2")));
  EXPECT_EQ(CountAccountRecords(Db("a.example"), "r2"), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"r4", "r2"}));
  ui_.seen.clear();
  doc.rows().Clear();
  // With no rows and no names there is nothing to ask about, so a message is shown and no
  // confirmation.
  users.OnUserDelete(node, {});
  EXPECT_EQ(ui_.seen, std::vector<std::string>{"message: It is empty account."});
}

TEST_F(ManagerAccountsTest, UpdateRenamesMovesTheMailboxAndKeepsPasswordFilesInStep) {
  WriteAll(Db("a.example"), Line({"kim", "old", "Kim", "", ""}) + Line({"lee", "p", "", "", ""}));
  // A mail in the old folder shows after the renaming that the content was moved, not just a new
  // folder made.
  WriteAll(Box("a.example", "kim") / "mail1.msg", "x");
  DomainDocument& doc = Document();
  UserCommands users(context_, ui_, doc);
  const int node = Show("a.example");

  // Rename and tick the password files: "Setup AUTH File" asks.
  AnswerAccount([](AccountDialog& d) {
    EXPECT_EQ(d.data.password, "old");
    EXPECT_FALSE(d.data.auth_files);
    d.data.account = "kimberly";
    d.data.password = "new";
    d.data.auth_files = true;
  });
  // The question asks for the password of the files, which may differ from that of the account:
  // the record gets "new" and apop.dat gets "boxpw".
  ui_.OnDialog<AuthFileDialog>("AuthFile", [](AuthFileDialog& d) {
    d.data.password = "boxpw";
    return true;
  });
  users.OnUserUpdate(node, {"kim"});
  common::AccountRecord record;
  ASSERT_EQ(common::FindAccountRecord(Db("a.example"), "kimberly", record), 1);
  EXPECT_EQ(record.password, "new");
  EXPECT_EQ(common::FindAccountRecord(Db("a.example"), "kim", record), 0);
  EXPECT_TRUE(fs::exists(Box("a.example", "kimberly") / "mail1.msg"));
  EXPECT_FALSE(fs::exists(Box("a.example", "kim")));
  EXPECT_EQ(common::UnscrambleText(ReadAll(Box("a.example", "kimberly") / "apop.dat")), "boxpw");
  EXPECT_EQ(Names(), (std::vector<std::string>{"kimberly", "lee"}));

  // A new password with the files kept writes it; a rename onto another
  // account is refused.
  AnswerAccount([](AccountDialog& d) {
    // The AuthFile answer "boxpw" is still registered, so finding "newer" in the file shows that
    // the account's password was taken and not that of the question.
    EXPECT_TRUE(d.data.auth_files);
    d.data.password = "newer";
  });
  users.OnUserUpdate(node, {"kimberly"});
  EXPECT_EQ(common::UnscrambleText(ReadAll(Box("a.example", "kimberly") / "apop.dat")), "newer");
  // "LEE" differs from the existing "lee" in case alone and counts as the same account. The
  // refused change leaves the record under its old name.
  AnswerAccount([](AccountDialog& d) { d.data.account = "LEE"; });
  ui_.seen.clear();
  users.OnUserUpdate(node, {"kimberly"});
  EXPECT_EQ(ui_.seen.back(), "message [account]: It overlaps.");
  EXPECT_EQ(common::FindAccountRecord(Db("a.example"), "kimberly", record), 1);

  // Unticked: the files go; ticked again but the question cancelled: none.
  AnswerAccount([](AccountDialog& d) { d.data.auth_files = false; });
  users.OnUserUpdate(node, {"kimberly"});
  EXPECT_FALSE(fs::exists(Box("a.example", "kimberly") / "apop.dat"));
  AnswerAccount([](AccountDialog& d) { d.data.auth_files = true; });
  // With its answer removed, the question counts as cancelled. The tick alone must not create a
  // password file.
  ui_.dialogs.erase("AuthFile");
  users.OnUserUpdate(node, {"kimberly"});
  EXPECT_FALSE(fs::exists(Box("a.example", "kimberly") / "apop.dat"));
}

// A mailbox that cannot be written: the account is in its source, the
// row shows its files as they are, and a message names the account.
TEST_F(ManagerAccountsTest, MailboxFilesThatCannotBeWrittenAreReported) {
  DomainDocument& doc = Document();
  UserCommands users(context_, ui_, doc);
  const int node = Show("a.example");
  fs::create_directories(Box("a.example", "kim").parent_path());
  // A plain file takes the place of the mailbox folder, so the folder and the files in it cannot
  // be made. The record is written all the same and is not taken back.
  WriteAll(Box("a.example", "kim"), "not a folder");
  AnswerAccount([](AccountDialog& d) {
    d.data.account = "kim";
    d.data.password = "pw1";
    d.data.box_limit = "5000";
  });
  users.OnUserAdd(node);
  EXPECT_EQ(ui_.seen.back(), "message [account]: The mailbox files of kim could not all be written.");
  common::AccountRecord record;
  EXPECT_EQ(common::FindAccountRecord(Db("a.example"), "kim", record), 1);
  EXPECT_EQ(ReadAll(Box("a.example", "kim")), "not a folder");
  ASSERT_EQ(doc.rows().size(), 1u);
  // The typed 5000 is not shown, because the row's limit is what could be read back from the
  // mailbox.
  EXPECT_EQ(doc.rows()[0].limit, 0u);
}

TEST_F(ManagerAccountsTest, AccountDialogLimitsFollowTheSettings) {
  AccountDialog dialog;
  dialog.OnInit(context_);
  EXPECT_EQ(dialog.limits.account, 20u);
  EXPECT_EQ(dialog.limits.password, 14u);
  EXPECT_EQ(dialog.limits.full_name, 30u);
  EXPECT_EQ(dialog.limits.home, 50u);
  EXPECT_EQ(dialog.auth_label, kUsesAuthFiles);
  // 100 is more than the account database takes, so the account limit is held at 64.
  settings_.SetRegDword(kZebKey, "AccountLength", 100);
  settings_.SetRegDword(kZebKey, "PasswordLength", 64);
  settings_.SetRegDword(kZebKey, "FullnameLength", 60);
  dialog.OnInit(context_);
  EXPECT_EQ(dialog.limits.account, 64u);
  // 108 - 64 - 64 is negative: the full name keeps its 60, and the home
  // folder takes the least, 1.
  EXPECT_EQ(dialog.limits.full_name, 60u);
  EXPECT_EQ(dialog.limits.home, 1u);
  // The directory is chosen in both run_ and the settings, and OnInit has to be called again for
  // the dialog to take up the change.
  run_.ldap = 1;
  settings_.SetRegDword(kZebKey, "LDAP", 1);
  settings_.SetRegDword(kZebKey, "UserManager", 1);
  dialog.OnInit(context_);
  EXPECT_EQ(dialog.auth_label, kUsesApop);
  EXPECT_EQ(dialog.limits.account, 64u);  // the directory: limit mode 2

  // A negative or non-numeric limit is refused in the dialog, never stored
  // as another number; digits only are taken.
  dialog.data.account = "kim";
  // The last value has 20 digits and exceeds the largest 64-bit number, 18446744073709551615, so
  // it is refused instead of wrapping round. A blank in front is refused too.
  for (const std::string refused : {"-5", " 5", "12abc", "abc", "99999999999999999999"}) {
    dialog.data.box_limit = refused;
    const std::optional<gui::FieldError> error = dialog.OnOK(texts_);
    ASSERT_TRUE(error.has_value()) << refused;
    EXPECT_EQ(error->control, "box_limit");
    EXPECT_EQ(error->message, texts_(kMsgBadBoxLimit));
  }
  // An empty field means 0, the same as typing 0. 5368709120 is 5 * 2^30 and does not fit in 32
  // bits, so a narrower type on the way would change it.
  for (const auto& [typed, bytes] :
       {std::pair<std::string, std::uint64_t>{"", 0}, {"0", 0}, {"5368709120", 5368709120}}) {
    dialog.data.box_limit = typed;
    EXPECT_FALSE(dialog.OnOK(texts_).has_value()) << typed;
    EXPECT_EQ(dialog.BoxLimit(), bytes);
  }
}

}  // namespace
}  // namespace orvel::manager
