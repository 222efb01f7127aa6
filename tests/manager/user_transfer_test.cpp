// The user list's export and import on the own account database, driven
// through a scripted Ui on a fresh installation root: a domain exported and
// imported into an empty one gives the same accounts and mailbox files; a
// hostile file changes nothing but what its good lines ask, and its log
// names every refused line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/accounts/account_db.h"
#include "common/accounts/account_db_writer.h"
#include "common/accounts/domain_store.h"
#include "common/accounts/user_file_line.h"
#include "common/mailtext/scrambled_text.h"
#include "common/settings/admin_settings.h"
#include "manager/account_loaders.h"
#include "manager/domain_document.h"
#include "manager/manager_strings.h"
#include "manager/user_transfer.h"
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

// Every file below `root` (but the settings store) with its content.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (name.starts_with("registry")) continue;
    files[name] = entry.is_regular_file() ? ReadAll(entry.path()) : "<folder>";
  }
  return files;
}

// A chosen export or import file moves the process into the account
// folder; each test starts and ends in the folder the run began in.
struct CurrentFolderKept {
  std::filesystem::path folder = std::filesystem::current_path();
  ~CurrentFolderKept() { std::filesystem::current_path(folder); }
};

class UserTransferTest : public ::testing::Test {
 protected:
  UserTransferTest()
      : settings_(common::AdminSettingsOptions{.lock_mirrored_reads = false}, 0,
                  (scratch_.path() / "spool/").string()),
        texts_(ManagerStrings(), gui::Language::kEnglish),
        context_{settings_, texts_, run_} {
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
      values.folder = std::string("f-") + name;
      store.WriteDomainSettings(name, values);
    }
    document_ = std::make_unique<DomainDocument>(context_, ui_);
    document_->Start();
    ui_.seen.clear();
  }

  fs::path Db(std::string_view domain) const { return db_folder_ / (std::string(domain) + ".idx"); }
  fs::path Box(std::string_view domain, std::string_view user) const {
    return mail_root_ / ("f-" + std::string(domain)) / user;
  }
  int Node(std::string_view domain) const { return document_->FindNode(domain, kUserKind); }

  void Add(std::string_view domain, const common::AccountRecord& record, bool secure = false) {
    ASSERT_EQ(common::AppendAccountRecord(Db(domain), record, secure), common::AccountDbStatus::kOk);
    fs::create_directories(Box(domain, record.account));
  }

  std::string Password(std::string_view domain, std::string_view account) {
    common::AccountRecord record;
    EXPECT_EQ(common::FindAccountRecord(Db(domain), account, record), 1) << account;
    return record.password;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const ViewRow& row : document_->rows().rows()) names.push_back(row.name);
    return names;
  }

  void Import(std::string_view domain, const fs::path& file) {
    ui_.files.push_back(file.string());
    UserTransfer(context_, ui_, *document_).OnUserImport(Node(domain));
  }

  CurrentFolderKept current_folder_;  // destroyed last, after the scratch folder
  test::ScratchRoot scratch_;
  fs::path db_folder_ = scratch_.path() / "db";
  fs::path mail_root_ = scratch_.path() / "mail";
  fs::path work_ = scratch_.path() / "work";
  common::AdminSettings settings_;
  gui::Texts texts_;
  ManagerSettings run_;
  ManagerContext context_;
  ScriptedUi ui_;
  std::unique_ptr<DomainDocument> document_;
};

TEST_F(UserTransferTest, ExportThenImportIntoAnEmptyDomainRecreatesTheAccounts) {
  Add("a.example", {"taro", "Taro-pw", "Taro Yamada", "", "/home/taro"});
  Add("a.example", {"hana", "Hana pw\x01", "", "", ""}, true);  // stored scrambled
  Add("a.example", {"ken", "k", "Ken", "", ""});
  WriteAll(Box("a.example", "taro") / "apop.dat", common::ScrambleText("Taro-pw"));
  WriteAll(Box("a.example", "taro") / "size.ctl", "5000000000");
  WriteAll(Box("a.example", "hana") / "$offpop3", "");
  WriteAll(Box("a.example", "ken") / "$offimap4", "");
  fs::create_directories(work_);
  const fs::path file = work_ / "a.txt";
  WriteAll(file, "old content of the chosen file");
  chmod(file.c_str(), 0644);

  ui_.files.push_back(file.string());
  UserTransfer(context_, ui_, *document_).OnUserExport(Node("a.example"));
  EXPECT_EQ(ui_.seen, (std::vector<std::string>{"file: EXPORT -> " + file.string(),
                                                "progress: : Export of the account...."}));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string exported = ReadAll(file);
  EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), 3);
  EXPECT_EQ(std::count(exported.begin(), exported.end(), '\r'), 3);
  EXPECT_EQ(exported.find("Taro-pw"), std::string::npos);  // scrambled, never plain
  // Fields 9 and 10 say "refused": taro has neither marker.
  EXPECT_NE(exported.find("\tTaro Yamada\ta.example\t/home/taro\t1\t1\t5000000000\t0\t0\r\n"),
            std::string::npos);
  EXPECT_NE(exported.find("\t0\t0\t0\t1\t0\r\n"), std::string::npos) << "hana: POP3 refused";
  EXPECT_NE(exported.find("\t0\t0\t0\t0\t1\r\n"), std::string::npos) << "ken: IMAP4 refused";

  // Into the empty domain, with the passwords stored scrambled there.
  settings_.SetRegDword(kZebKey, "SecureAccountDB", 1);
  ui_.seen.clear();
  Import("b.example", file);
  EXPECT_EQ(Names(), (std::vector<std::string>{"taro", "hana", "ken"}));
  EXPECT_EQ(ReadAll(file.string() + "-import.log"), "");
  for (const char* name : {"taro", "hana", "ken"}) {
    common::AccountRecord a, b;
    common::FindAccountRecord(Db("a.example"), name, a);
    common::FindAccountRecord(Db("b.example"), name, b);
    EXPECT_EQ(b.password, a.password) << name;
    EXPECT_EQ(b.full_name, a.full_name);
    EXPECT_EQ(b.home, a.home);
    EXPECT_EQ(b.group, "b.example");
  }
  const std::string stored = ReadAll(Db("b.example"));
  EXPECT_EQ(stored.size(), 3 * common::kAccountLineSize);
  common::AccountRecord as_stored;
  ASSERT_TRUE(common::DecodeAccountLine(stored.substr(0, common::kAccountLineSize), as_stored));
  EXPECT_EQ(static_cast<unsigned char>(as_stored.password[0]), common::kScrambleMarker);
  EXPECT_EQ(common::UnscrambleText(ReadAll(Box("b.example", "taro") / "apop.dat")), "Taro-pw");
  EXPECT_EQ(ReadAll(Box("b.example", "taro") / "size.ctl"), "5000000000");
  EXPECT_TRUE(fs::exists(Box("b.example", "hana") / "$offpop3"));
  EXPECT_FALSE(fs::exists(Box("b.example", "hana") / "apop.dat"));
  EXPECT_TRUE(fs::exists(Box("b.example", "ken") / "$offimap4"));
  EXPECT_FALSE(fs::exists(Box("b.example", "ken") / "$offpop3"));

  // The same file again: every account is kept as it is and named in the
  // log with its line number.
  WriteAll(Box("b.example", "taro") / "apop.dat", common::ScrambleText("changed-since"));
  Import("b.example", file);
  EXPECT_EQ(ReadAll(file.string() + "-import.log"),
            "The duplicated account was merged. [000001] [taro]\n"
            "The duplicated account was merged. [000002] [hana]\n"
            "The duplicated account was merged. [000003] [ken]\n");
  EXPECT_EQ(common::UnscrambleText(ReadAll(Box("b.example", "taro") / "apop.dat")), "changed-since");
  EXPECT_EQ(ReadAll(Db("b.example")), stored);
}

TEST_F(UserTransferTest, HostileLinesCreateNothingWrongAndAreLogged) {
  Add("b.example", {"kept", "kept-pw", "", "", ""});
  WriteAll(Box("b.example", "kept") / "apop.dat", common::ScrambleText("kept-pw"));
  WriteAll(Box("b.example", "kept") / "$offpop3", "");
  fs::create_directories(work_);
  const std::string scrambled = common::ScrambleText("Good-pw");
  const std::string tail = "\tFull\tother.example\t\t1\t1\t0\t0\t0";
  const std::string lines[] = {
      "../x\t" + scrambled + tail,                           // 1 a name that leaves its folder
      "winuser\t**********" + tail,                          // 2 no password given
      "diruser\t{MD5}" + tail,                               // 3 no password given
      std::string(2047, 'L') + "evil\t" + scrambled + tail,  // 4 over-long: "evil..." is its rest
      "kept\tother-pw\t\t\t\t1\t1\t0\t0\t0",                 // 5 exists: password file kept
      std::string(21, 'n') + "\tpw" + tail,                  // 6 longer than the account limit
      "cr\tpw\tA\rB\t\t\t0\t0\t0",                           // 7 a CR in a field
      "lim\tpw\t\t\t\t0\t0\t-12",                            // 8 a limit that is no number
      "",                                                    // 9 empty: passed over
      "good\t" + scrambled + tail,                           // 10 imported
      std::string("nul\tpw\tA") + '\0' + "B\t\t\t0\t0\t0",   // 11 a NUL in a field
      "tail\tTail-pw",                                       // 12 last line without a line end
  };
  std::string file_text;
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    file_text += lines[i];
    if (i + 1 < std::size(lines)) file_text += "\r\n";
  }
  const fs::path file = work_ / "in.txt";
  WriteAll(file, file_text);
  const fs::path log = work_ / "in.txt-import.log";
  const std::map<std::string, std::string> before = Tree(scratch_.path());

  Import("b.example", file);
  std::map<std::string, std::string> after = Tree(scratch_.path());
  EXPECT_EQ(Names(), (std::vector<std::string>{"kept", "good", "tail"}));
  // Only the good lines' accounts and mailboxes, the existing account's
  // markers and the log changed.
  std::map<std::string, std::string> expected = before;
  for (const auto& [name, content] : after) {
    const bool wanted = name == "db/b.example.idx" || name.starts_with("mail/f-b.example/good") ||
                        name.starts_with("mail/f-b.example/tail") || name == "work/in.txt-import.log";
    if (wanted) expected[name] = content;
  }
  expected.erase("mail/f-b.example/kept/$offpop3");  // the line switches POP3 on
  EXPECT_EQ(after, expected);
  EXPECT_EQ(Password("b.example", "good"), "Good-pw");
  EXPECT_EQ(Password("b.example", "tail"), "Tail-pw");
  EXPECT_EQ(Password("b.example", "kept"), "kept-pw");
  EXPECT_EQ(common::UnscrambleText(ReadAll(Box("b.example", "kept") / "apop.dat")), "kept-pw");
  EXPECT_EQ(common::UnscrambleText(ReadAll(Box("b.example", "good") / "apop.dat")), "Good-pw");
  EXPECT_EQ(common::CountAccountRecords(Db("b.example")), 3);

  EXPECT_EQ(ReadAll(log),
            "The account name cannot be used; the line was not imported. [000001] [../x]\n"
            "The line gives no password; the account was not imported. [000002] [winuser]\n"
            "The line gives no password; the account was not imported. [000003] [diruser]\n"
            "The line is longer than 2047 characters and was not imported. [000004] [" +
                std::string(64, 'L') +
                "]\n"
                "The duplicated account was merged. [000005] [kept]\n"
                "The account name cannot be used; the line was not imported. [000006] [" +
                std::string(21, 'n') +
                "]\n"
                "A field of the line cannot be stored; the line was not imported. [000007] [cr]\n"
                "A field of the line cannot be stored; the line was not imported. [000008] [lim]\n"
                "A field of the line cannot be stored; the line was not imported. [000011] [nul]\n");
}

TEST_F(UserTransferTest, RefusalsBeforeAnythingIsWritten) {
  // A domain node: "Select Domain.", no file asked for.
  const int domain_node = document_->FindNode("a.example", "");
  UserTransfer transfer(context_, ui_, *document_);
  transfer.OnUserExport(domain_node);
  transfer.OnUserImport(domain_node);
  EXPECT_EQ(ui_.seen, (std::vector<std::string>{"message [account]: Select Domain.",
                                                "message [account]: Select Domain."}));
  // Cancel in the file dialog ends the command.
  ui_.seen.clear();
  transfer.OnUserExport(Node("a.example"));
  EXPECT_EQ(ui_.seen, std::vector<std::string>{"file: EXPORT -> cancel"});

  // A file that cannot be written, a log that cannot be made: a message
  // and nothing imported.
  Add("a.example", {"taro", "pw", "", "", ""});
  const std::string missing = (work_ / "no-such-folder" / "x.txt").string();
  ui_.seen.clear();
  ui_.files.push_back(missing);
  transfer.OnUserExport(Node("a.example"));
  ASSERT_EQ(ui_.seen.size(), 2u);
  EXPECT_EQ(ui_.seen[1], "message: The file could not be written or read: " + missing);
  ui_.seen.clear();
  Import("b.example", missing);
  EXPECT_EQ(ui_.seen.back(), "message: The file could not be written or read: " + missing + "-import.log");
  EXPECT_FALSE(fs::exists(Db("b.example")));
}

// Once a file is chosen, the account folder becomes the current folder, and
// manager.log follows it; a relative Membership and a cancelled choice
// leave the current folder where it was.
TEST_F(UserTransferTest, TheChosenFileMakesTheAccountFolderCurrent) {
  settings_.SetRegDword(kZebKey, "UserManagerLog", 1);
  Add("a.example", {"taro", "pw", "", "", ""});
  fs::create_directories(work_);
  const struct {
    std::string membership;
    bool choose;
    fs::path current;
  } cases[] = {
      {db_folder_.string() + "/", false, work_},  // cancelled: nothing moves
      {db_folder_.string() + "/", true, db_folder_},
      {"../db/", true, work_},  // relative to the current folder: it stays
  };
  for (const auto& c : cases) {
    fs::current_path(work_);
    settings_.SetRegString(kZebKey, "Membership", c.membership);
    fs::remove(work_ / "manager.log");
    fs::remove(db_folder_ / "manager.log");
    fs::remove(work_ / "chosen.txt");
    if (c.choose) ui_.files.push_back("chosen.txt");  // relative to where it was chosen
    UserTransfer(context_, ui_, *document_).OnUserExport(Node("a.example"));
    EXPECT_EQ(fs::current_path(), c.current) << c.membership;
    EXPECT_EQ(fs::exists(work_ / "chosen.txt"), c.choose) << c.membership;
    if (c.choose) {
      EXPECT_TRUE(ReadAll(c.current / "manager.log").starts_with("GetTavUserList() Start.\n"))
          << c.membership;
      EXPECT_NE(ReadAll(work_ / "chosen.txt").find("taro\t"), std::string::npos) << c.membership;
    }
  }
}

}  // namespace
}  // namespace orvel::manager
