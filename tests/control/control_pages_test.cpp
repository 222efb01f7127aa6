// The property sheet's pages (Setup, SSL, Domain, Relay, Logging, Mail
// filter, About) driven through a scripted Ui on a fresh installation root;
// downloads against a real HTTP server on loopback, Export and Import
// against a stand-in backup tool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>

#include "admin/rule_file.h"
#include "common/accounts/domain_store.h"
#include "common/mailtext/scrambled_text.h"
#include "common/settings/admin_settings.h"
#include "control/about_page.h"
#include "control/control_startup.h"
#include "control/control_strings.h"
#include "control/domain_page.h"
#include "control/filter_page.h"
#include "control/http_download.h"
#include "control/logging_page.h"
#include "control/relay_page.h"
#include "control/setup_page.h"
#include "control/ssl_page.h"
#include "control/version_list.h"
#include "gui/credential_dialog.h"
#include "platform/codepage/codepage.h"
#include "platform/files/folder_chain.h"
#include "platform/files/text_file.h"
#include "platform/process/child_process.h"
#include "tests/gui/scripted_ui.h"
#include "tests/platform/scratch_root.h"

namespace orvel::control {
namespace {

namespace fs = std::filesystem;
using test::ScriptedUi;

// Tests read the values of this service directly under its key and under its "Parameters" subkey.
// Its ImagePath value also leads the pages to the program folder, where the rule files lie.
constexpr const char* kRs = "SYSTEM\\CurrentControlSet\\Services\\ORVLRS";
constexpr const char* kDs = "SYSTEM\\CurrentControlSet\\Services\\ORVLDS";
// The text ends at the opening bracket. A test appends the spool folder as it was typed and a
// closing "]" to get the whole message.
constexpr const char* kFolderMessage =
    "message [Mail Control]: The folder can not be opened.\n There is not a right of access or "
    "can't connect the device.\n Stopped the program.\nSpool folder= [";

// The result of the read is not checked here, so a test that must tell a missing file from an
// empty one asks fs::exists as well.
std::string FileText(const fs::path& path) {
  std::string text;
  platform::ReadFile(path, text);
  return text;
}

// Binary mode keeps CR LF and NUL bytes as given, and existing content is replaced. The stream is
// a temporary that closes at the end of its statement, so the file is complete before its mode is
// changed and before a test starts it as a program. A folder that is missing is not made.
void WriteFile(const fs::path& path, std::string_view text, bool executable = false) {
  std::ofstream(path, std::ios::binary) << text;
  if (executable) fs::permissions(path, fs::perms::owner_all);
}

// Each test gets its own scratch root with an empty program folder and a settings layer whose
// spool lies under the same root. The members are initialised in the order they are declared, and
// the later ones are built from the earlier ones, so that order must stay.
class PagesTest : public ::testing::Test {
 protected:
  // The folder keeps its trailing "/" because tests and ImagePath append file names to it
  // directly. The 0 given to the settings is the clustering value, which one test below switches
  // to 1.
  PagesTest()
      : folder_((scratch_.path() / "prog").string() + "/"),
        settings_(common::AdminSettingsOptions{.lock_mirrored_reads = false}, 0,
                  (scratch_.path() / "spool/").string()),
        texts_(ControlStrings(), gui::Language::kEnglish),
        state_(StateFromArguments({}, folder_)),
        context_{settings_, texts_, state_} {
    // This has to come before any WriteFile into the folder, since opening a file for writing
    // makes no folders.
    fs::create_directories(folder_);
    // Only these keys are made in advance. kSecurKey is left out on purpose for the tests: one of
    // them checks that a refused Apply does not create it, and another that Apply makes it when it
    // is missing.
    settings_.CreateRegKey(kZebKey);
    settings_.CreateRegKey(kRs);
    settings_.CreateRegKey(std::string(kRs) + "\\Parameters");
    settings_.CreateRegKey(kDs);
    // No program is put at this path. Tests that need the file's content, such as the version
    // search, write it themselves.
    settings_.SetRegString(kRs, "ImagePath", folder_ + "orvlrs");
    // The editor the rule-file buttons start.
    ::setenv("VISUAL", "/bin/true", 1);
  }

  // The settings are read again at each call, so a page built from a new call after an Apply shows
  // what was really stored.
  SheetValues Values() { return LoadSheetValues(context_, ""); }
  // The default text differs from every stored text the tests expect, so an absent value is told
  // apart from one that is stored empty.
  std::string Text(std::string_view key, std::string_view name) {
    return settings_.GetRegString(key, name, "<missing>");
  }
  // No test expects 999, so a value that was never written fails its comparison instead of passing
  // as 0.
  std::uint32_t Dword(std::string_view key, std::string_view name) {
    return settings_.GetRegDword(key, name, 999);
  }

  // Declared first, so it is built before the members that take their paths from it and destroyed
  // after them.
  test::ScratchRoot scratch_;
  std::string folder_;
  common::AdminSettings settings_;
  gui::Texts texts_;
  ControlState state_;
  ControlContext context_;
};

// Folder chains ----------------------------------------------------------

TEST_F(PagesTest, FolderChainsAreMadeFromTheRootAndStopAtAFileOrTheUserLevel) {
  const fs::path root = scratch_.path();
  // A plain file in the middle of a path is the obstacle here: no folder can be made below it,
  // whatever rights the test runs with.
  WriteFile(root / "plainfile", "x");
  fs::create_directories(root / "exists/already");
  // The two stop modes differ in where the chain ends. With kLast "a/b" gives both "a" and "a/b";
  // with kUserName "box/%USERNAME%/INBOX" gives "box" alone. The placeholder is found in either
  // case and with text after it, as "%username%x" shows.
  struct Case {
    std::string path;
    platform::ChainStop stop;
    // False is expected only when a level before the last cannot be made. "plainfile/sub/last"
    // fails at "sub" and gives false, while "plainfile/last" fails at its last level and still
    // gives true.
    bool result;
    std::vector<std::string> made;  // relative to the root
    std::vector<std::string> not_made;
  } cases[] = {
      {(root / "a/b").string(), platform::ChainStop::kLast, true, {"a", "a/b"}, {}},
      {(root / "exists/already").string(), platform::ChainStop::kLast, true, {"exists/already"}, {}},
      {(root / "plainfile/sub/last").string(), platform::ChainStop::kLast, false, {}, {"plainfile/sub"}},
      // The last level's own failure is no error.
      {(root / "plainfile/last").string(), platform::ChainStop::kLast, true, {}, {}},
      {(root / "box/%USERNAME%/INBOX").string(),
       platform::ChainStop::kUserName,
       true,
       {"box"},
       {"box/%USERNAME%"}},
      {(root / "deep/er/%username%x").string(), platform::ChainStop::kUserName, true, {"deep/er"}, {}},
      {"%HOME%/INETMAIL/INBOX", platform::ChainStop::kUserName, true, {}, {}},
      {"relative/folder", platform::ChainStop::kLast, true, {}, {}},
  };
  // The rows share one tree and run in order, so a new row should use folder names that no earlier
  // row has made.
  for (const Case& c : cases) {
    EXPECT_EQ(platform::MakeFolderChain(c.path, c.stop), c.result) << c.path;
    for (const std::string& m : c.made) EXPECT_TRUE(fs::is_directory(root / m)) << c.path << " " << m;
    for (const std::string& m : c.not_made) EXPECT_FALSE(fs::exists(root / m)) << c.path << " " << m;
  }
  // A relative path reports success but makes nothing. The check looks in the working directory
  // because that is where such a folder would appear.
  EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
}

// Setup page --------------------------------------------------------------

TEST_F(PagesTest, SetupApplyMakesTheFoldersAndWritesEveryValue) {
  ScriptedUi ui;
  SetupPage page(context_, ui, Values());
  page.OnSetActive();
  SetupPageData& d = page.data;
  // Both "data" and "data/spool" are missing at this point, so Apply has to make more than one
  // level.
  d.spool = (scratch_.path() / "data/spool").string();
  // The folder chain for the mailbox ends before the placeholder, so only "mail" may appear on
  // disk, while the registry value keeps the whole text.
  d.mailbox = (scratch_.path() / "mail/%USERNAME%/INBOX").string();
  d.system_password = "s3cret";
  d.send_gateway = "gw.example.test";
  d.mail_forward = true;
  // The choice is stored as a number: "Encode" becomes 1 here, and the test further down finds 0
  // for "Plain".
  d.inbox_data = "Encode";
  d.account_manager = false;
  // The addresses are given out of numerical order on purpose. A page that sorted them would not
  // give the expected list.
  for (const char* server : {"192.0.2.2", "192.0.2.1", "192.0.2.3"}) {
    d.dns_entry = server;
    page.OnAddNameServer();
  }
  d.dns_selection = 2;
  page.OnDeleteNameServer();
  EXPECT_TRUE(page.modified());
  page.OnApply();

  EXPECT_TRUE(fs::is_directory(scratch_.path() / "data/spool"));
  EXPECT_TRUE(fs::is_directory(scratch_.path() / "mail"));
  // A folder with the literal placeholder as its name would be wrong for each user, so its absence
  // is checked as well as the presence of its parent.
  EXPECT_FALSE(fs::exists(scratch_.path() / "mail/%USERNAME%"));
  EXPECT_EQ(Text(kZebKey, "MailSpoolDir"), d.spool);
  EXPECT_EQ(Text(kZebKey, "MailInBoxDir"), d.mailbox);
  EXPECT_EQ(Dword(kZebKey, "AccountManager"), 0u);
  EXPECT_EQ(Dword(kZebKey, "InboxData"), 1u);
  EXPECT_EQ(Text(kDs, "SendGateway"), "gw.example.test");
  EXPECT_EQ(Dword(kDs, "MailForward"), 1u);
  // Written under the key the start-up reads it from, made when missing.
  const std::string stored = settings_.GetRegBinary(kSecurKey, "SysPassword", "");
  // at() throws on an empty value, so a password that was not written ends the test here. The cast
  // is needed because plain char may be signed, and a high marker byte would then compare as a
  // negative number.
  EXPECT_EQ(static_cast<unsigned char>(stored.at(0)), common::kScrambleMarker);
  EXPECT_EQ(common::UnscrambleText(stored), "s3cret");
  // The next start asks for it.
  ui.passwords = {std::string("s3cret")};
  std::string plain;
  EXPECT_TRUE(CheckSystemPassword(context_, ui, plain));
  EXPECT_EQ(Text(kTcpipKey, "NameServer"), "192.0.2.2 192.0.2.1");
  // The whole record is compared, which also proves that Apply showed one message only and that
  // the password was asked for once.
  EXPECT_EQ(ui.seen,
            (std::vector<std::string>{"message: Settings changed.\nPlease, restart service.",
                                      "password: Confirming of System Management Password -> s3cret"}));
}

TEST_F(PagesTest, SetupSpoolThatCannotBeMadeWritesNothingButTheDnsList) {
  // The spool chosen below has this file as a parent and two more levels after it. Both are
  // needed: with one level only, the failure would be that of the last level, which the folder
  // chain does not report.
  WriteFile(scratch_.path() / "afile", "x");
  // An old value is stored first, so the test can tell "left alone" from "never written".
  settings_.SetRegString(kZebKey, "MailSpoolDir", "/old/spool");
  ScriptedUi ui;
  SetupPage page(context_, ui, Values());
  page.OnSetActive();
  page.data.spool = (scratch_.path() / "afile/spool/mail").string();
  page.data.system_password = "changed";
  page.data.dns_entry = "192.0.2.53";
  // The name server list is the one thing that Apply still stores when the spool is refused, so an
  // entry is added to show it.
  page.OnAddNameServer();
  page.OnApply();
  // The folder message stands alone: the "Settings changed" message must not follow a refused
  // Apply.
  EXPECT_EQ(ui.seen, (std::vector<std::string>{std::string(kFolderMessage) + page.data.spool + "]"}));
  EXPECT_EQ(Text(kZebKey, "MailSpoolDir"), "/old/spool");
  EXPECT_EQ(Text(kZebKey, "MailInBoxDir"), "<missing>");
  // Not even the empty key may be left behind, as the key is made in the same step that stores the
  // password.
  EXPECT_FALSE(settings_.KeyExists(kSecurKey));
  EXPECT_EQ(Text(kTcpipKey, "NameServer"), "192.0.2.53");
}

TEST_F(PagesTest, SetupReadsTheDnsListOnceAndStoresAnEmptyPasswordAsNoBytes) {
  settings_.CreateRegKey(kTcpipKey);
  // The double space and the space at the end must not turn into empty entries, so just two
  // servers are expected.
  settings_.SetRegString(kTcpipKey, "NameServer", "192.0.2.1  192.0.2.2 ");
  settings_.CreateRegKey(kSecurKey);
  // An earlier password is stored so that the check after Apply can show it being replaced by
  // nothing.
  settings_.SetRegBinary(kSecurKey, "SysPassword", common::ScrambleText("old"));
  ScriptedUi ui;
  SetupPage page(context_, ui, Values());
  page.OnSetActive();
  // The second activation is the point of the test: going back to the page must not append the two
  // servers again.
  page.OnSetActive();
  EXPECT_EQ(page.data.dns, (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
  // InboxData has not been stored yet, so this and the mailbox path below are the values the page
  // falls back to.
  EXPECT_EQ(page.data.inbox_data, "Plain");
  EXPECT_EQ(page.data.mailbox, "%HOME%\\INETMAIL\\INBOX");
  // Apply stops when the spool folder cannot be made, so the test gives it a place inside the
  // scratch root.
  page.data.spool = (scratch_.path() / "spool").string();
  page.OnApply();
  // The value exists and has no bytes. Had Apply deleted it instead, the default "<missing>" would
  // come back here.
  EXPECT_EQ(settings_.GetRegBinary(kSecurKey, "SysPassword", "<missing>"), "");
  EXPECT_EQ(Dword(kZebKey, "InboxData"), 0u);
  // The fallback mailbox begins with a placeholder for the user's home, which must not be made as
  // a folder of that name.
  EXPECT_FALSE(fs::exists(scratch_.path() / "%HOME%"));
}

// The password's key gets its folder in the registry mirror whatever the
// clustering, and the operation passwords' key is made beside it; while
// clustering the password itself goes to the mirror, where the start-up
// reads it.
TEST_F(PagesTest, SetupMakesThePasswordKeyInTheMirrorToo) {
  const std::string spool = (scratch_.path() / "spool/").string();
  // The mirror keeps a registry key as a folder under "reg" in the spool and a value as a file
  // inside it, so both can be checked with plain file calls.
  const fs::path mirrored = scratch_.path() / "spool/reg/SOFTWARE/TRALM/ZEB/Secur";
  const common::AdminSettingsOptions options{.lock_mirrored_reads = false};
  // With 0 the password goes to the store and with 1 to the mirror. The mirrored folder and the
  // operation passwords' key are expected in both rounds.
  for (const std::uint32_t clustering : {0U, 1U}) {
    // The mirror and the two keys are emptied before each round, otherwise what the first round
    // made would let the second one pass.
    fs::remove_all(scratch_.path() / "spool");
    settings_.DeleteRegTree(kSecurKey);
    settings_.DeleteRegTree(kOperationSecurKey);
    // This layer works on the same store as the fixture's settings_. That is why settings_ can be
    // used below to check what the layer has written.
    const common::AdminSettings layer(options, clustering, spool);
    layer.CreateRegKey(kZebKey);
    // The page and the password check must both go through the new layer, so they get a context of
    // their own in place of the fixture's.
    const ControlContext context{layer, texts_, state_};
    ScriptedUi ui;
    SetupPage page(context, ui, LoadSheetValues(context, ""));
    page.OnSetActive();
    page.data.spool = (scratch_.path() / "data/spool").string();
    page.data.system_password = "s3cret";
    page.OnApply();
    EXPECT_TRUE(fs::is_directory(mirrored)) << clustering;
    EXPECT_TRUE(settings_.KeyExists(kOperationSecurKey)) << clustering;
    // The password file is the sign of clustering; the folder around it is there in both rounds
    // and proves nothing by itself.
    EXPECT_EQ(fs::exists(mirrored / "SysPassword.0"), clustering == 1);
    EXPECT_EQ(settings_.KeyExists(kSecurKey), clustering == 0);  // the store's key
    std::string plain;
    ui.passwords = {std::string("s3cret")};
    // The final proof is the round trip: the password is found again by the start-up's own check,
    // wherever this round has put it.
    EXPECT_TRUE(CheckSystemPassword(context, ui, plain)) << clustering;
    EXPECT_EQ(plain, "s3cret");
  }
  // Nothing calls this object afterwards. It is there for what building it with clustering 0 does,
  // so it should not be removed as unused.
  const common::AdminSettings unclustered(options, 0, spool);  // the fixture's state again
}

// Rule files ---------------------------------------------------------------

std::string Utf8FromShiftJis(const std::string& bytes) {
  // The bytes go from code page 932 to UTF-16 and from there to UTF-8. This lets the tests write
  // the expected Japanese text as ordinary UTF-8 literals.
  std::u16string wide;
  std::string utf8;
  platform::MultiByteToWideChar(932, bytes, wide);
  platform::WideCharToMultiByte(platform::kCodePageUtf8, wide, utf8);
  return utf8;
}

TEST_F(PagesTest, NewRuleFilesCarryTheirBlockAndTheirActiveLinesOnly) {
  struct Case {
    admin::RuleFile file;
    // An active line is one that is neither empty nor begins with an apostrophe. "#" starts no
    // comment, so "#<> default" counts as active.
    std::vector<std::string> active;  // lines that are no comment
  } cases[] = {
      {admin::RuleFile::kGateway, {}}, {admin::RuleFile::kEffect, {"#<> default", "#blank false"}},
      {admin::RuleFile::kOrdb, {}},    {admin::RuleFile::kPassDb, {"127.0.0.1"}},
      {admin::RuleFile::kMail, {}},    {admin::RuleFile::kPassFilter, {"127.0.0.1"}},
  };
  for (const Case& c : cases) {
    // Both languages must give the same active lines. Only the comments may be translated,
    // otherwise the rules would depend on the language chosen.
    for (const gui::Language language : {gui::Language::kEnglish, gui::Language::kJapanese}) {
      const std::string bytes = admin::DefaultRuleFile(c.file, language);
      SCOPED_TRACE(std::string(admin::RuleFileName(c.file)));
      // CR LF everywhere, nothing else ends a line.
      std::size_t crlf = 0;
      // The search steps over both bytes of each pair it finds. The count is then compared with
      // the number of all LF bytes, so a single LF without its CR makes the two differ. This also
      // holds for the Japanese text, as Shift-JIS uses no LF byte inside a character.
      for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2))
        ++crlf;
      EXPECT_EQ(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')), crlf);
      EXPECT_TRUE(bytes.ends_with("\r\n"));
      std::vector<std::string> active;
      for (const std::string& line : platform::SplitLines(bytes)) {
        // Looking at the first byte is enough, because the apostrophe is a single byte in
        // Shift-JIS and is no lead byte of a longer character.
        if (!line.empty() && line.front() != '\'') active.push_back(line);
      }
      EXPECT_EQ(active, c.active);
    }
  }
  const std::string gateway = admin::DefaultRuleFile(admin::RuleFile::kGateway, gui::Language::kJapanese);
  EXPECT_NE(Utf8FromShiftJis(gateway).find("'注２)'*'指定は、SSLによる通信を可能にします。\r\n"),
            std::string::npos);
  // These three bytes are the UTF-8 form of the second character of the line sought above. Finding
  // them would mean that the text was stored without conversion.
  EXPECT_EQ(gateway.find("\xe6\xb3\xa8"), std::string::npos);  // no UTF-8 left in it
  const std::string effect = admin::DefaultRuleFile(admin::RuleFile::kEffect, gui::Language::kEnglish);
  // The start and the end of the English file are compared literally, blank lines included, so
  // that a block cut short at either side is noticed.
  EXPECT_TRUE(effect.starts_with("'The file which registers a relay permission address.\r\n"));
  EXPECT_TRUE(
      effect.ends_with("' eg12. When wanting to refuse when delivery person (MAIL FROM:) "
                       "is a '<>'\r\n'#<> false\r\n\r\n#<> default\r\n#blank false\r\n"));
  EXPECT_NE(Utf8FromShiftJis(admin::DefaultRuleFile(admin::RuleFile::kEffect, gui::Language::kJapanese))
                .find("' ex10) 特定のIPアドレスからのみ中継を可能にしたいとき\r\n'192.168.1.* only\r\n"),
            std::string::npos);
}

TEST_F(PagesTest, RuleFileButtonsMakeMissingFilesAndNeverChangeExistingOnes) {
  ScriptedUi ui;
  RelayPage relay(context_, ui, Values());
  // The content differs from the default file in its rule and in its bare LF, so any rewriting by
  // the button would show.
  WriteFile(folder_ + "ordb.dat", "bl.example.test\n");
  relay.OnOrdb();
  relay.OnSettingTable();
  EXPECT_EQ(FileText(folder_ + "ordb.dat"), "bl.example.test\n");
  // The file did not exist before, so its content must be the default text in the language of the
  // fixture's texts, which is English.
  EXPECT_EQ(FileText(folder_ + "effect.dat"),
            admin::DefaultRuleFile(admin::RuleFile::kEffect, gui::Language::kEnglish));
  // The program comes from the VISUAL variable set by the fixture. Both buttons start it with the
  // full path, whether the file was there already or has just been made.
  EXPECT_EQ(ui.seen, (std::vector<std::string>{"launch: /bin/true " + folder_ + "ordb.dat",
                                               "launch: /bin/true " + folder_ + "effect.dat"}));

  // Without ImagePath the program folder is not known. The button must then say so and neither
  // start an editor nor make a file.
  settings_.DeleteRegValue(kRs, "ImagePath");
  ui.seen.clear();
  SetupPage setup(context_, ui, Values());
  setup.OnGatewayTable();
  EXPECT_EQ(ui.seen.size(), 1u);
  EXPECT_TRUE(ui.seen[0].starts_with("message: ")) << ui.seen[0];
  EXPECT_FALSE(fs::exists(folder_ + "gateway.dat"));
}

// Domain page --------------------------------------------------------------

TEST_F(PagesTest, DomainAddRefusesDuplicatesAndNamesThatAreNoHostNames) {
  ScriptedUi ui;
  DomainPage page(context_, ui, Values());
  page.OnSetActive();
  EXPECT_EQ(page.data.postmaster, "administrator");
  // The rows share one page and build on each other: "EXAMPLE.test" is a duplicate only because
  // the first row has added "example.test". Reordering them changes what is tested.
  struct Case {
    std::string name;
    bool listed;
    std::string message;  // empty: none
  } cases[] = {
      {"example.test", true, ""},
      {"EXAMPLE.test", false, "message: The domain is listed already."},
      {"b-2.example.test", true, ""},
      {"bad_name.test", false,
       "message: A domain name is made of labels of letters, digits and \"-\" separated by dots."},
      {"-lead.test", false,
       "message: A domain name is made of labels of letters, digits and \"-\" separated by dots."},
      {"double..dot", false,
       "message: A domain name is made of labels of letters, digits and \"-\" separated by dots."},
      {"../etc", false,
       "message: A domain name is made of labels of letters, digits and \"-\" separated by dots."},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    ui.seen.clear();
    // The count is taken before each row, so a refused name must leave the list as long as it was
    // and an accepted one must add just one entry.
    const std::size_t before = page.data.domains.size();
    page.data.new_domain = c.name;
    page.OnAddDomain();
    EXPECT_EQ(page.data.domains.size(), before + (c.listed ? 1 : 0)) << c.name;
    // An expected empty message means no message at all. The empty name is such a case: it is not
    // added, and nothing is said about it.
    EXPECT_EQ(ui.seen, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
        << c.name;
  }
  // The first domain added completed the postmaster; the list is sorted.
  EXPECT_EQ(page.data.postmaster, "administrator@example.test");
  // The names were added the other way round, so this order can only come from sorting.
  EXPECT_EQ(page.data.domains, (std::vector<std::string>{"b-2.example.test", "example.test"}));
}

TEST_F(PagesTest, DomainListIsWrittenSortedWithItsNulsAndAFullListIsRefused) {
  ScriptedUi ui;
  DomainPage page(context_, ui, Values());
  page.OnSetActive();
  // The names are added in descending order, so both the postmaster's completion and the stored
  // bytes depend on the list being sorted.
  for (const char* name : {"zz.abc.de", "aa.abc.de"}) {
    page.data.new_domain = name;
    page.OnAddDomain();
  }
  page.data.postmaster = "root";
  // A postmaster without "@" gets the first domain of the sorted list, which is aa.abc.de although
  // zz.abc.de was added first.
  page.OnPostmasterChange();
  EXPECT_EQ(page.data.postmaster, "root@aa.abc.de");
  page.OnApply();
  // The message of Apply is dropped here because the loop below demands that nothing at all has
  // been said.
  ui.seen.clear();
  // Each name is followed by one NUL, the last one too: 9 + 1 + 9 + 1 = 20 bytes. The length is
  // given because the literal would otherwise end at its first NUL.
  EXPECT_EQ(settings_.GetRegBinary(kZebKey, "DomainNamesAreLocal", ""),
            std::string("aa.abc.de\0zz.abc.de\0", 20));
  EXPECT_EQ(Text(kZebKey, "PostMaster"), "root@aa.abc.de");

  // 16384 bytes at most: names of 253 characters, 254 bytes per entry.
  const std::string label(63, 'a');
  // The counters start with the two names stored above, 20 bytes in all, and follow the list as
  // the loop fills it.
  int added = 2;
  std::size_t bytes = 20;
  // With 20 bytes in use and 254 per name, 64 names fit: 20 + 64 * 254 = 16276. That leaves 108
  // bytes, too few for another one, and the list ends with 66 names.
  for (int i = 0; bytes + 254 <= common::kMaxDomainListBytes; ++i, ++added) {
    // The number makes each name different, and substr(4) shortens the first label to keep it at
    // 63 characters. The sum is 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253.
    page.data.new_domain =
        std::to_string(1000 + i) + label.substr(4) + "." + label + "." + label + "." + label.substr(0, 61);
    ASSERT_EQ(page.data.new_domain.size(), 253u);
    page.OnAddDomain();
    ASSERT_TRUE(ui.seen.empty()) << ui.seen.back();
    bytes += 254;
  }
  ui.seen.clear();
  // The name is as long as the others and has not been used, so it is refused for its size and not
  // as a duplicate: 16276 + 254 = 16530 bytes would be over the limit.
  page.data.new_domain = "9999" + label.substr(4) + "." + label + "." + label + "." + label.substr(0, 61);
  page.OnAddDomain();
  EXPECT_EQ(ui.seen, (std::vector<std::string>{"message: The domain list is full."}));
  EXPECT_EQ(page.data.domains.size(), static_cast<std::size_t>(added));
  page.OnApply();
  EXPECT_LE(settings_.GetRegBinary(kZebKey, "DomainNamesAreLocal", "").size(), common::kMaxDomainListBytes);
  // Reading the list back through the store shows that a full list is stored whole and not cut at
  // the limit.
  EXPECT_EQ(common::DomainStore(settings_).ListLocalDomains().size(), static_cast<std::size_t>(added));
}

TEST_F(PagesTest, DomainDeletionTakesEffectOnlyAtApply) {
  const common::DomainStore store(settings_);
  // ASSERT is used for the preparation, because the checks below would mean nothing if a value had
  // not been stored.
  ASSERT_EQ(store.ReplaceLocalDomains({"a.test", "b.test"}), common::StoreStatus::kOk);
  common::DomainSettings values;
  values.listen = true;
  values.smtp_ip = "192.0.2.1";
  values.folder = "boxes";
  values.bdn = "dc=a,dc=test";
  values.max_accounts = 5;
  ASSERT_EQ(store.WriteDomainSettings("a.test", values), common::StoreStatus::kOk);
  ASSERT_EQ(store.WriteOperationPassword("a.test", ""), common::StoreStatus::kOk);

  // The first round drops the page without Apply, which stands for Cancel. The second round finds
  // a.test in the list again only if the first has stored nothing.
  for (const bool apply : {false, true}) {
    ScriptedUi ui;
    DomainPage page(context_, ui, Values());
    page.OnSetActive();
    page.data.selection = 0;
    page.OnSelectDomain();
    EXPECT_EQ(page.data.new_domain, "a.test");
    page.OnDeleteDomain();
    EXPECT_EQ(page.data.domains, (std::vector<std::string>{"b.test"}));
    EXPECT_EQ(store.ReadDomainSettings("a.test").smtp_ip, "192.0.2.1");  // not yet
    if (apply) page.OnApply();
  }
  // Cancelled the first time, applied the second.
  EXPECT_EQ(store.ListLocalDomains(), (std::vector<std::string>{"b.test"}));
  const common::DomainSettings after = store.ReadDomainSettings("a.test");
  // Removing the domain also clears its settings in the store, so adding the same name again later
  // would not bring the old address or folder back.
  EXPECT_EQ(after.smtp_ip, "");
  EXPECT_EQ(after.folder, "");
  EXPECT_EQ(after.max_accounts, 0u);
  EXPECT_EQ(after.bdn, "dc=a,dc=test");  // the base DN stays
}

TEST_F(PagesTest, DomainDetailChecksTheNumberAndClearsACommonBoxsValues) {
  settings_.CreateRegKey("SOFTWARE\\ORVEL\\ZEB\\Secur");
  // With this value set, opening a domain's details asks for its operation password, so each round
  // below supplies an answer first.
  settings_.SetRegDword("SOFTWARE\\ORVEL\\ZEB\\Secur", "OpPassword", 1);
  const common::DomainStore store(settings_);
  ASSERT_EQ(store.ReplaceLocalDomains({"a.test"}), common::StoreStatus::kOk);
  ASSERT_EQ(store.WriteOperationPassword("a.test", "op"), common::StoreStatus::kOk);
  ScriptedUi ui;
  DomainPage page(context_, ui, Values());
  page.OnSetActive();
  page.data.selection = 0;

  // A wrong operation password opens nothing.
  ui.passwords = {std::string("wrong")};
  page.OnDomainDetail();
  // Only the last entry is compared, since the password question itself is recorded before the
  // message.
  EXPECT_EQ(ui.seen.back(), "message: Illegal password.");

  ui.passwords = {std::string("op")};
  // The function plays the user while the dialog is open. Returning true closes it with OK and
  // returning false cancels it.
  ui.OnDialog<admin::DomainDetailDialog>("DomainDetail", [&](admin::DomainDetailDialog& d) {
    EXPECT_EQ(d.data.operation_password, "op");
    EXPECT_EQ(d.data.separate, 0u);  // no SmtpIP: the common box
    // The address field can be used only for a domain with a box of its own, which is why
    // "separate" is set before an address is typed.
    EXPECT_EQ(d.Enable().at("smtp_ip").enabled, false);
    d.data.separate = 1;
    d.data.smtp_ip = "192.0.2.9";
    // Entering the POP3 field while it is empty copies the SMTP address into it.
    d.OnFocusPop3();
    EXPECT_EQ(d.data.pop3_ip, "192.0.2.9");
    d.data.folder = "box";
    for (const char* refused : {"12ab", "", "1.5"}) {
      d.data.accounts = refused;
      // OnOK returns the error, or nothing when the input is accepted. The error names the control
      // at fault, so the right field can be pointed out.
      const auto error = d.OnOK(texts_);
      EXPECT_TRUE(error && error->control == "accounts") << refused;
    }
    // Blanks around the number are accepted and dropped, and 25 is stored. The folder is then set
    // to one that climbs out with "..", which has to be refused although the number is now good.
    d.data.accounts = " 25 ";
    d.data.folder = "../up";
    EXPECT_TRUE(d.OnOK(texts_).has_value());
    d.data.folder = "box";
    return !d.OnOK(texts_).has_value();
  });
  page.OnDomainDetail();
  EXPECT_TRUE(page.modified());
  const common::DomainSettings stored = store.ReadDomainSettings("a.test");
  EXPECT_EQ(stored.smtp_ip, "192.0.2.9");
  EXPECT_EQ(stored.pop3_ip, "192.0.2.9");
  EXPECT_EQ(stored.folder, "box");
  EXPECT_EQ(stored.max_accounts, 25u);

  ui.passwords = {std::string("op")};
  ui.OnDialog<admin::DomainDetailDialog>("DomainDetail", [&](admin::DomainDetailDialog& d) {
    // The dialog has no stored value for this as such: a stored SmtpIP is what makes it show a
    // separate box, as its absence gave 0 the first time.
    EXPECT_EQ(d.data.separate, 1u);
    d.data.separate = 0;
    return !d.OnOK(texts_).has_value();
  });
  page.OnDomainDetail();
  // Going back to the common box clears the address and the folder in the store, not just in the
  // dialog.
  EXPECT_EQ(store.ReadDomainSettings("a.test").smtp_ip, "");
  EXPECT_EQ(store.ReadDomainSettings("a.test").folder, "");

  // A value the store refuses (a NUL in the operation password): the
  // failure is said, not passed over.
  ui.passwords = {std::string("op")};
  ui.OnDialog<admin::DomainDetailDialog>("DomainDetail", [&](admin::DomainDetailDialog& d) {
    // The length is given so that the NUL and the "p" stay in the string. OnOK has to let it pass,
    // because a cancelled dialog would never reach the store.
    d.data.operation_password = std::string("o\0p", 3);
    return !d.OnOK(texts_).has_value();
  });
  page.OnDomainDetail();
  EXPECT_EQ(ui.seen.back(), "message: Update failure.");
  // The refused write must leave the earlier password in force, or the domain would be locked by a
  // failed update.
  EXPECT_EQ(store.ReadOperationPassword("a.test"), "op");
}

TEST_F(PagesTest, DomainIdentityValuesAndTheAddressFamilyMapping) {
  struct Case {
    // The stored numbers 0 to 2 come back unchanged. A number without a choice of its own, such as
    // 5, shows an empty field, and Apply turns it into 2.
    std::uint32_t stored;
    std::string shown;
    std::uint32_t saved;
  } cases[] = {{0, "IPv4 only", 0}, {1, "IPv6 only", 1}, {2, "IPv4/6", 2}, {5, "", 2}};
  for (const Case& c : cases) {
    settings_.SetRegDword(kZebKey, "AddressFamily", c.stored);
    ScriptedUi ui;
    DomainPage page(context_, ui, Values());
    page.OnSetActive();
    EXPECT_EQ(page.data.address_family, c.shown);
    page.OnApply();
    EXPECT_EQ(Dword(kZebKey, "AddressFamily"), c.saved);
  }
  // Own account database: the folder warning, and Apply makes the folder.
  settings_.SetRegDword(kZebKey, "UserManager", 0);
  ScriptedUi ui;
  DomainPage page(context_, ui, Values());
  page.OnSetActive();
  // With UserManager at 0 the same field holds a folder instead of a group, so its label changes
  // and the mail group is switched off.
  EXPECT_EQ(page.States().at("membership_label").label, "Account Folder");
  EXPECT_EQ(page.States().at("mail_group").enabled, false);
  page.data.membership = (scratch_.path() / "db/accounts").string();
  // Leaving the field checks the path and gives the warning but does not add the "/" itself; the
  // test types it below.
  page.OnMembershipKillFocus();
  EXPECT_EQ(ui.seen,
            (std::vector<std::string>{"message: At the end of the folder name, the '/' mark is necessary."}));
  page.data.membership += "/";
  page.data.host_name = "mx.example.test";
  page.OnApply();
  // Neither "db" nor "accounts" existed before, so Apply makes the whole chain.
  EXPECT_TRUE(fs::is_directory(scratch_.path() / "db/accounts"));
  EXPECT_EQ(Text(kZebKey, "HostName"), "mx.example.test");
  EXPECT_EQ(Text(kZebKey, "Membership"), page.data.membership);
}

// Relay and Logging pages ---------------------------------------------------

TEST_F(PagesTest, RelayLimitsSplitTheMailboxLimitAndRefuseLetters) {
  ScriptedUi ui;
  RelayPage page(context_, ui, Values());
  EXPECT_EQ(page.data.mailbox_limit, "0");
  struct Case {
    std::string typed;
    bool refused;
    // The limit is a 64-bit number stored in two 32-bit values. 5368709120 is 4294967296 +
    // 1073741824, which gives 1 in the high half and 1 << 30 in the low half. The largest accepted
    // number fills both halves, and the next one is refused instead of wrapping to 0.
    std::uint32_t low, high;
  } cases[] = {{"5368709120", false, 1u << 30, 1},
               {" 1024 ", false, 1024, 0},
               {"18446744073709551615", false, 0xFFFFFFFFu, 0xFFFFFFFFu},
               {"18446744073709551616", true, 0, 0},
               {"ten", true, 0, 0},
               {"12k", true, 0, 0},
               {"", true, 0, 0}};
  for (const Case& c : cases) {
    page.data.mailbox_limit = c.typed;
    // Validation reports the error and the field but stores nothing. Refused rows therefore skip
    // Apply, and their low and high numbers are not used.
    const auto error = page.data.Validate(texts_);
    EXPECT_EQ(error.has_value(), c.refused) << c.typed;
    if (c.refused) {
      EXPECT_EQ(error->control, "mailbox_limit");
      continue;
    }
    page.data.max_size = 1000;
    page.data.rcpt_maximum = 7;
    page.OnApply();
    EXPECT_EQ(Dword(kZebKey, "MailInBoxSize"), c.low) << c.typed;
    EXPECT_EQ(Dword(kZebKey, "MailInBoxSizeHigh"), c.high) << c.typed;
    EXPECT_EQ(Dword(kZebKey, "MailInMaxSize"), 1000u);
    EXPECT_EQ(Dword(kZebKey, "RCPTMaximum"), 7u);
    // Read back as the same number.
    EXPECT_EQ(ParseMailboxLimit(RelayPage(context_, ui, Values()).data.mailbox_limit),
              ParseMailboxLimit(c.typed));
  }
}

TEST_F(PagesTest, LoggingSwitchesGoToTheirServicesAndCopiesKeepTheirOrder) {
  ScriptedUi ui;
  // The length of 18 is 17 characters and the closing NUL, the same form that Apply writes below.
  settings_.SetRegBinary(kZebKey, "MailInCopy", std::string("keep@example.test\0", 18));
  LoggingPage page(context_, Values());
  page.OnSetActive();
  EXPECT_EQ(page.data.copies, (std::vector<std::string>{"keep@example.test"}));
  page.data.selection = 0;
  page.OnSelectCopy();
  EXPECT_EQ(page.data.copy_address, "keep@example.test");
  // Deleting acts on the selected entry, so the selection above must still point to it.
  page.OnDeleteCopy();
  // "b" is added before "a" because this list keeps the order of entry, unlike the sorted domain
  // list.
  for (const char* address : {"b@example.test", "a@example.test"}) {
    page.data.copy_address = address;
    page.OnAddCopy();
  }
  page.data.mail_in_log = true;
  page.data.sender2_log = true;
  page.data.imap4_log = true;
  page.OnApply();
  EXPECT_EQ(settings_.GetRegBinary(kZebKey, "MailInCopy", ""),
            std::string("b@example.test\0a@example.test\0", 30));
  // The switches do not all lie at the same level: this one is in the service's Parameters subkey,
  // while AcceptlogEnabled below is directly under the service key.
  EXPECT_EQ(Dword(std::string(kRs) + "\\Parameters", "MailInlogEnabled"), 1u);
  EXPECT_EQ(Dword(kDs, "Sender2logEnabled"), 1u);
  // A switch that is off must be written as 0. If it were left out, Dword would return 999 and the
  // comparison would fail.
  EXPECT_EQ(Dword(kDs, "MailFaillogEnabled"), 0u);
  EXPECT_EQ(Dword(kRs, "AcceptlogEnabled"), 0u);
  EXPECT_EQ(Dword(kZebKey, "VLog"), 0u);
  // The Parameters keys the start-up made hold the other services' switches.
  EXPECT_EQ(Dword("SYSTEM\\CurrentControlSet\\Services\\ORVLIMAP4S\\Parameters", "Imap4LogEnabled"), 1u);
  EXPECT_EQ(Dword("SYSTEM\\CurrentControlSet\\Services\\ORVLPOP3S\\Parameters", "Pop3LogEnabled"), 0u);
}

// Mail filter and SSL pages ---------------------------------------------------

TEST_F(PagesTest, FilterSwitchEnablesItsButtonsAndTheRefusalModeIsKeptAsRead) {
  // The mode is not changed on the page, so Apply has to write back the number it has read,
  // whatever it is.
  for (const std::uint32_t stored : {0u, 2u, 7u}) {
    settings_.SetRegDword(kRs, "VirusDoubtfulCheck", stored);
    settings_.SetRegDword(kRs, "VirusCheck", 0);
    ScriptedUi ui;
    FilterPage page(context_, ui, Values());
    EXPECT_EQ(page.States().at("edit_mail_filter").enabled, false);
    EXPECT_EQ(page.States().at("filter_update").shown, false);
    // The field is changed directly and no event follows. The button states are worked out from
    // the data each time they are asked for.
    page.data.virus_check = true;
    EXPECT_EQ(page.States().at("edit_mail_filter").enabled, true);
    page.OnApply();
    EXPECT_EQ(Dword(kRs, "VirusDoubtfulCheck"), stored);
    EXPECT_EQ(Dword(kRs, "VirusCheck"), 1u);
  }
}

TEST_F(PagesTest, FilterListsPassOnlyWithTheirMarkAndWellFormedLines) {
  // A "Virus:" list is checked line by line: known keys as written, comments, blank lines and
  // lines that begin with a space pass, and between "Body:" and "BodyEnd:" any text does. So "free
  // text: with colon" is accepted there, while "Subjekt:x" is refused. A "VG:" list may hold any
  // lines, but control bytes such as 0x01 and 0x7F spoil either kind.
  struct Case {
    std::string text;
    std::string mark;
    bool ok;
  } cases[] = {
      {"Virus:a\r\nFrom:x@example.test\r\nLevel:100\r\nVirusEnd:\r\n", "Virus:", true},
      {"Virus:a\r\n' comment\r\n\r\n Blank start\r\nVirusEnd:\r\n", "Virus:", true},
      // The mark is found in any case, but the receiver takes keys as written.
      {"virus:a\r\nVirusEnd:\r\n", "Virus:", false},
      {"VIRUS:\r\n", "Virus:", false},
      {"Virus:a\r\nBody:\r\nfree text: with colon\r\nBodyEnd:\r\nVirusEnd:\r\n", "Virus:", true},
      {"Virus:a\r\nSubjekt:x\r\nVirusEnd:\r\n", "Virus:", false},
      {"Virus:a\r\nno colon here\r\n", "Virus:", false},
      {"<html>404</html>\r\n", "Virus:", false},
      {"Virus:a\r\nFrom:\x01\r\n", "Virus:", false},
      {"", "Virus:", false},
      {"VG:1\r\nanything\r\n", "VG:", true},
      {"vg:1\r\nbad\x7f\r\n", "VG:", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFilterListText(c.text, c.mark), c.ok) << c.text;
}

TEST_F(PagesTest, SslViewFillsTheOtherEmptyFieldsOfTheSameKind) {
  settings_.SetRegString(kRs, "Private-Key", "/etc/old.key");
  ScriptedUi ui;
  SslPage page(context_, ui, Values());
  // One certificate and one private key are already set, so the test can show that filling the
  // other fields leaves existing entries alone.
  page.data.certificate[2] = "/etc/imap.pem";
  ui.files = {std::string("/etc/pop3.pem"), std::string("/etc/new.key"), std::nullopt};
  // Index 0 is SMTP, 1 is POP3 and 2 is IMAP4; the second argument chooses the private key. This
  // call sets POP3 and also fills the empty SMTP certificate, but keeps the one for IMAP4.
  page.OnView(1, false);
  // The key chosen for IMAP4 also fills the empty POP3 field, while the SMTP field keeps the old
  // key it was loaded with.
  page.OnView(2, true);
  page.OnView(0, false);  // cancelled
  EXPECT_EQ(page.data.certificate,
            (std::array<std::string, 3>{"/etc/pop3.pem", "/etc/pop3.pem", "/etc/imap.pem"}));
  EXPECT_EQ(page.data.private_key,
            (std::array<std::string, 3>{"/etc/old.key", "/etc/new.key", "/etc/new.key"}));
  EXPECT_EQ(ui.seen, (std::vector<std::string>{"file: Certificate file(POP3) -> /etc/pop3.pem",
                                               "file: Private key file(IMAP4) -> /etc/new.key",
                                               "file: Certificate file(SMTP) -> cancel"}));
  page.OnApply();
  EXPECT_EQ(Text(kRs, "Certificate"), "/etc/pop3.pem");
  EXPECT_EQ(Text("SYSTEM\\CurrentControlSet\\Services\\ORVLIMAP4S", "Private-Key"), "/etc/new.key");
  // The paths belong directly under the service key, so nothing may appear in the Parameters
  // subkey.
  EXPECT_EQ(Text(std::string(kRs) + "\\Parameters", "Certificate"), "<missing>");
}

// About page, versions and downloads ------------------------------------------

TEST(VersionListTest, VersionTextsAreFoundByTheirMark) {
  // The mark's first character only leads to the label and is not part of the result, while its
  // "4." is: "(4." in "xx(4.49)" gives "4.49". A place that turns out to be no label is passed
  // over and the search goes on, so "(4.) (4.48)" gives "4.48".
  struct Case {
    std::string bytes;
    std::string mark;
    std::string version;
  } cases[] = {
      {std::string("xx(4.49) build\0", 15), "(4.", "4.49"},
      {"orvlrs (4.5a) rest", "(4.", "4.5a"},
      {"orvlrs (4.5a rest", "(4.", ""},         // a label is closed
      {"bin (4.4\xff\x01\x02junk", "(4.", ""},  // binary after the mark is no version
      {"(4.x no (4.1", "(4.", ""},              // too short after the mark
      {"(4.) (4.48) beta", "(4.", "4.48"},      // first a mark without a digit
      // Machine code holding the mark's bytes comes before the label.
      {std::string("\x48\x8d(4.Af\x89\x45\x08\x0f(4.7f\x01\x02\x03.(4.e \0(4.AG)\0ORVEL", 38), "(4.", "4.AG"},
      {std::string("man\0"
                   "4.40\0",
                   9),
       std::string("\0"
                   "4.",
                   3),
       "4.40"},
      {"Readme v4.47 of", "v4.", "4.47"},
      {"nothing here", "(4.", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindVersionText(c.bytes, c.mark), c.version) << c.bytes;
  // A label is read up to kMaxVersionText bytes: a longer one is none.
  EXPECT_EQ(FindVersionText("(4." + std::string(124, '1') + ")", "(4.").size(), kMaxVersionText - 1);
  // 125 digits with the leading "4." make 127 characters, one more than the case above. The label
  // is refused as a whole and not cut to fit.
  EXPECT_EQ(FindVersionText("(4." + std::string(125, '1') + ")", "(4."), "");
}

TEST(VersionListTest, OnlyAListOfTheSixNamesInOrderWithinTheirFieldsCounts) {
  // Spaces, tabs, LF and CR LF are mixed on purpose, since any of them may separate the words.
  const std::string good = "RS 4.50\nDS 4.49 POP3S 4.49\tIMAP4S 4.49\r\nMANAGER 4.40 CONTROL 4.35\n";
  const auto list = ParseVersionList(good);
  ASSERT_TRUE(list.has_value());
  // The result is not in the order of the text. The list names MANAGER before CONTROL, but the
  // array holds CONTROL's 4.35 at index 4 and MANAGER's 4.40 at index 5, as the rows of the About
  // page do.
  EXPECT_EQ(*list, (std::array<std::string, kComponents>{"4.50", "4.49", "4.49", "4.49", "4.35", "4.40"}));
  // Each text breaks one rule: a name in lower case, a missing pair, two pairs exchanged, a
  // version too long, a name too long, a page that is no list, and nothing at all.
  for (const std::string& bad :
       {std::string("rs 4.50 DS 4.49 POP3S 4.49 IMAP4S 4.49 MANAGER 4.40 CONTROL 4.35"),
        std::string("RS 4.50 DS 4.49 POP3S 4.49 IMAP4S 4.49 MANAGER 4.40"),
        std::string("DS 4.49 RS 4.50 POP3S 4.49 IMAP4S 4.49 MANAGER 4.40 CONTROL 4.35"),
        std::string("RS 4.50000000001 DS 4.49 POP3S 4.49 IMAP4S 4.49 MANAGER 4.40 CONTROL 4.35"),
        std::string("RSRSRSRSRS 4.50 DS 4.49 POP3S 4.49 IMAP4S 4.49 MANAGER 4.40 CONTROL 4.35"),
        std::string("<html>404</html>"), std::string()}) {
    EXPECT_FALSE(ParseVersionList(bad).has_value()) << bad;
  }
  EXPECT_EQ(VersionMark("4.49", "4.50"), "NG");
  EXPECT_EQ(VersionMark("4.50", "4.50"), "OK");
  // An installed version that could not be found counts as out of date.
  EXPECT_EQ(VersionMark("unknown version", "4.50"), "NG");
  std::array<ComponentRow, kComponents> rows;
  for (auto& row : rows) row = {"4.49", "OK"};
  const std::string text = ComponentListText("COMPONENT LIST", rows);
  const std::vector<std::string> lines = platform::SplitLines(text);
  // The count is asserted first because the lines are read by index: the title, a rule, the six
  // rows and one line more.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[1], std::string(41, '-'));
  EXPECT_EQ(lines[2], "   ORVLRS      4.49   OK");
  // The spacing differs between the rows: two spaces stand before the mark here and three in the
  // others shown. The text is compared as it is, so evening out the columns breaks this test.
  EXPECT_EQ(lines[5], "   ORVLIMAP4S  4.49  OK");
  EXPECT_EQ(lines[7], "   ORVL Manager 4.49   OK");
}

// A real HTTP server on loopback (tests/control/helpers/http_peer.py).
class HttpPeer {
 public:
  // The server chooses its port and writes it to http.port in the given folder. The constructor
  // waits for that file, so once it returns the address can be used at once. Each test needs its
  // own folder, or an old port file would end the wait too early.
  explicit HttpPeer(const fs::path& folder, const std::string& list_file = {}) {
    const fs::path port_file = folder / "http.port";
    platform::SpawnOptions spawn;
    spawn.argv = {"python3", ORVEL_HTTP_PEER, "127.0.0.1", port_file.string()};
    if (!list_file.empty()) spawn.argv.push_back(list_file);
    // "python3" is given without a folder and has to be looked up in PATH.
    spawn.search_path = true;
    child_.Start(spawn);
    // The wait lasts at most 200 * 25 ms, which is 5 seconds.
    for (int i = 0; i < 200 && !fs::exists(port_file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    base_ = "http://127.0.0.1:" + FileText(port_file);
  }
  const std::string& base() const { return base_; }

 private:
  // A member, so that the server's process object lives as long as the address handed out by
  // base().
  platform::ChildProcess child_;
  std::string base_;
};

TEST_F(PagesTest, DownloadsSucceedOnlyWith2xxAndFollowOneRedirect) {
  HttpPeer peer(scratch_.path());
  struct Case {
    std::string path;
    int result;
    std::vector<std::string> seen;
  } cases[] = {
      {"/list", kDownloadOk, {}},
      {"/moved", kDownloadOk, {}},
      {"/relative", kDownloadOk, {}},
      {"/missing", kDownloadFailed, {"message: Error: Got status code 404"}},
      {"/broken", kDownloadFailed, {"message: Error: Got status code 500"}},
      {"/gone", kDownloadFailed, {"message: Error: Got status code 404"}},
      {"/twice", kDownloadFailed, {"message: Error: Got status code 301"}},
      {"/noloc", kDownloadFailed, {"message: Error: Site redirects with no new location"}},
      {"/ftp", kDownloadFailed, {"message: Error: the redirected URL does not reference a HTTP resource."}},
      {"/long", kDownloadFailed, {"message: Error: (the answer is longer than 4096 bytes) "}},
  };
  for (const Case& c : cases) {
    ScriptedUi ui;
    // 4096 is the longest answer accepted. "/long" goes over it and fails, and it does not return
    // a shortened body.
    const Download d = GetHttpFile(texts_, ui, peer.base() + c.path, {}, 4096);
    EXPECT_EQ(d.result, c.result) << c.path;
    EXPECT_EQ(ui.seen, c.seen) << c.path;
    if (c.result == kDownloadOk) {
      // "/moved" and "/relative" must end at the same list as "/list". A second redirect is not
      // followed: "/twice" reports the 301 it got after the first one.
      EXPECT_TRUE(d.body.starts_with("RS 4.50\n")) << c.path;
    } else {
      EXPECT_EQ(d.body, "") << c.path;  // an error page never reaches the caller
    }
  }
  ScriptedUi ui;
  EXPECT_EQ(GetHttpFile(texts_, ui, "ftp://127.0.0.1/list", {}, 4096).result, kDownloadRefused);
  EXPECT_EQ(GetHttpFile(texts_, ui, "not an address", {}, 4096).result, kDownloadRefused);
  // One message for each of the two calls.
  EXPECT_EQ(ui.seen,
            (std::vector<std::string>(2, "message: Error: can only use URLs beginning with http://")));
}

// A server that answers 401 gets the credentials dialog once; the request
// is sent again with what was typed, and a redirect takes them along only
// to the same server.
TEST_F(PagesTest, ARefusedDownloadAsksOnceForANameAndAPassword) {
  HttpPeer peer(scratch_.path());
  // The dialog names the server as host and port, so the scheme is cut off the front of the
  // address.
  const std::string site = peer.base().substr(std::string("http://").size());
  const std::string denied = "message: Access denied: Invalid password";
  struct Case {
    std::string path;
    std::optional<std::pair<std::string, std::string>> typed;  // nullopt: Cancel
    // Cancel gives kDownloadRefused and the "Access denied" message. A wrong password gives
    // kDownloadFailed with status 401, and no second dialog is opened.
    int result;
    std::vector<std::string> seen;
  } cases[] = {
      {"/private", std::pair{"admin", "s3cret"}, kDownloadOk, {"dialog: Credentials -> ok"}},
      {"/private", std::nullopt, kDownloadRefused, {"dialog: Credentials -> cancel", denied}},
      {"/private",
       std::pair{"admin", "wrong"},
       kDownloadFailed,
       {"dialog: Credentials -> ok", "message: Error: Got status code 401"}},
      {"/private-moved", std::pair{"admin", "s3cret"}, kDownloadOk, {"dialog: Credentials -> ok"}},
      // "localhost" is another server to the client: the name and the
      // password stay behind.
      {"/private-elsewhere",
       std::pair{"admin", "s3cret"},
       kDownloadFailed,
       {"dialog: Credentials -> ok", "message: Error: Got status code 401"}},
      {"/list", std::nullopt, kDownloadOk, {}},  // no question where none is asked
  };
  for (const Case& c : cases) {
    ScriptedUi ui;
    std::vector<std::string> shown;
    ui.OnDialog<gui::CredentialDialog>("Credentials", [&](gui::CredentialDialog& dialog) {
      // What the dialog shows is copied here because the dialog is gone by the time the test
      // compares it.
      shown = {dialog.data.site, dialog.data.realm};
      if (!c.typed) return false;
      dialog.data.user = c.typed->first;
      dialog.data.password = c.typed->second;
      return true;
    });
    const Download d = GetHttpFile(texts_, ui, peer.base() + c.path, {}, 4096);
    EXPECT_EQ(d.result, c.result) << c.path;
    EXPECT_EQ(ui.seen, c.seen) << c.path;
    EXPECT_EQ(d.body.starts_with("RS 4.50\n"), c.result == kDownloadOk) << c.path;
    // Where no question was asked the dialog never ran and "shown" is empty, so those rows are
    // left out.
    if (!c.seen.empty()) EXPECT_EQ(shown, (std::vector<std::string>{site, "orvel updates"})) << c.path;
  }
}

TEST_F(PagesTest, AboutComparesTheInstalledVersionsWithTheFetchedList) {
  HttpPeer peer(scratch_.path());
  // The search runs from the end, because the scheme has a colon of its own.
  const std::string port = peer.base().substr(peer.base().rfind(':') + 1);
  settings_.CreateRegKey(kProgramKey);
  settings_.SetRegString(kProgramKey, "server", "127.0.0.1");
  settings_.SetRegDword(kProgramKey, "port", static_cast<std::uint32_t>(std::stoul(port)));
  // The literal is split after \x7f because "E" is a hex digit and would otherwise be taken as
  // part of the escape. The 24 bytes are that byte and the 23 characters after it.
  WriteFile(folder_ + "orvlrs", std::string("\x7f"
                                            "ELF...orvlrs (4.49) ...",
                                            24));
  WriteFile(folder_ + "orvlds", "ds (4.49)");
  WriteFile(folder_ + "README-EN.TXT", "ORVEL v4.49 readme");
  // This value switches the comparison on. With it, activating the page fetches the list.
  settings_.SetRegDword(kZebKey, "CompareVersion", 1);

  struct Case {
    std::string object;
    std::vector<std::string> seen;
    std::string rs_mark;
    // The fetched file is kept whenever the download succeeds, even for "/rules", whose content is
    // no version list. Only a failed download leaves no file.
    bool list_kept;
  } cases[] = {
      {"/list",
       {"question: Old version detected.\nDo you want to download the latest edition? -> no"},
       "NG",
       true},
      {"/moved",
       {"question: Old version detected.\nDo you want to download the latest edition? -> no"},
       "NG",
       true},
      {"/missing",
       {"message: Error: Got status code 404", "message: The information could not be found"},
       "",
       false},
      {"/broken",
       {"message: Error: Got status code 500", "message: The information could not be found"},
       "",
       false},
      {"/long",
       {"message: Error: (the answer is longer than 4096 bytes) ",
        "message: The information could not be found"},
       "",
       false},
      {"/rules", {}, "", true},  // no version list: ignored without a message
  };
  for (const Case& c : cases) {
    // The file of the round before is removed, otherwise a failed download would seem to have left
    // one.
    fs::remove(folder_ + "latest-list.txt");
    settings_.SetRegString(kProgramKey, "object", c.object);
    ScriptedUi ui;
    AboutPage page(context_, ui, Values());
    page.OnSetActive();
    EXPECT_EQ(ui.seen, c.seen) << c.object;
    EXPECT_EQ(page.rows()[0].version, "4.49");
    // The installed 4.49 is older than the 4.50 of the list and gets "NG". Without a usable list
    // the mark stays empty.
    EXPECT_EQ(page.rows()[0].mark, c.rs_mark) << c.object;
    // Row 2 is the POP3 service, for which this test writes no program file. Row 4 has a version
    // although no file was written for it either.
    EXPECT_EQ(page.rows()[2].version, "unknown version");
    EXPECT_EQ(page.rows()[4].version, "4.35");
    EXPECT_EQ(fs::exists(folder_ + "latest-list.txt"), c.list_kept) << c.object;
    EXPECT_EQ(page.data.title, "ORVEL Mail Server (4.49)\nThe ORVEL Mail Server project");
  }
  // Without the check nothing is fetched and no row is marked.
  settings_.SetRegDword(kZebKey, "CompareVersion", 0);
  ScriptedUi ui;
  AboutPage page(context_, ui, Values());
  page.OnSetActive();
  EXPECT_TRUE(ui.seen.empty());
  EXPECT_EQ(page.rows()[0].mark, "");
  // The three spaces before the line end are the gap where the mark would stand, so a row without
  // a mark keeps them.
  EXPECT_NE(page.data.components.find("   ORVLRS      4.49   \n"), std::string::npos);
}

TEST_F(PagesTest, ExportAndImportWaitForTheBackupToolAndTellItsOutcome) {
  const fs::path args = scratch_.path() / "args";
  ScriptedUi ui;
  AboutPage page(context_, ui, Values());
  // The tool does not exist yet, so both buttons must say that it was not found, each in its own
  // wording.
  page.OnExport();
  page.OnImport();
  EXPECT_EQ(ui.seen, (std::vector<std::string>{"message: Export failed\n(orvlbackup) not found!",
                                               "message: Import failed.\n(orvlbackup not found)"}));
  // A stand-in that records its arguments and folder and fails an import.
  WriteFile(
      folder_ + "orvlbackup",
      "#!/bin/sh\necho \"$PWD $*\" >> " + args.string() + "\ncase \"$1\" in -i) exit 1;; esac\nexit 0\n",
      true);
  ui.seen.clear();
  page.OnExport();
  page.OnImport();
  EXPECT_EQ(ui.seen, (std::vector<std::string>{"message: Export success",
                                               "message: Import failed.\n(orvlbackup ended with status 1)"}));
  // The shell's $PWD has no "/" at its end, so it is taken off the folder before the comparison.
  const std::string prog = folder_.substr(0, folder_.size() - 1);
  // The script appends a line for each run. Both lines are there as soon as the buttons return,
  // which shows that the page has waited, and each begins with the program folder as the tool's
  // working directory.
  EXPECT_EQ(FileText(args), prog + " -o -d -v=3\n" + prog + " -i -v=3\n");
}

TEST_F(PagesTest, FilterUpdateReplacesTheListOnlyWithWellFormedRules) {
  HttpPeer peer(scratch_.path());
  const std::string port = peer.base().substr(peer.base().rfind(':') + 1);
  const std::string virus_key = "SOFTWARE\\ORVEL\\ZEB\\Virus";
  settings_.CreateRegKey(virus_key);
  settings_.SetRegString(virus_key, "server", "127.0.0.1");
  settings_.SetRegDword(virus_key, "port", static_cast<std::uint32_t>(std::stoul(port)));
  // The old list is valid and differs from the one served, so its survival and its replacement can
  // both be seen.
  WriteFile(folder_ + "virus.dat", "Virus:old\r\nVirusEnd:\r\n");
  struct Case {
    std::string object;
    std::string last_message;
    std::string virus_dat;
  } cases[] = {
      {"/badrules", "message: Update failure.", "Virus:old\r\nVirusEnd:\r\n"},
      {"/missing", "message: Update failure.", "Virus:old\r\nVirusEnd:\r\n"},
      {"/rules", "message: Update success.",
       "Virus:test\r\nSubject:bad\r\nBody:\r\nany text\r\nBodyEnd:\r\nLevel:100\r\nVirusEnd:\r\n"},
  };
  for (const Case& c : cases) {
    settings_.SetRegString(virus_key, "object", c.object);
    ScriptedUi ui;
    // The page asks before it updates, so each round needs a yes prepared.
    ui.questions = {true};
    FilterPage page(context_, ui, Values());
    page.OnFilterUpdate();
    // Asserted before back() is called, which must not be used on an empty vector.
    ASSERT_FALSE(ui.seen.empty());
    EXPECT_EQ(ui.seen.back(), c.last_message) << c.object;
    EXPECT_EQ(FileText(folder_ + "virus.dat"), c.virus_dat) << c.object;
    EXPECT_FALSE(fs::exists(folder_ + "virus+.dat"));  // the list was no "VG:" list
  }
  // No answer is prepared this time, and the question is then answered with no. The page must say
  // that nothing was updated and download nothing.
  ScriptedUi ui;
  FilterPage page(context_, ui, Values());
  page.OnFilterUpdate();
  EXPECT_EQ(ui.seen, (std::vector<std::string>{"question: Update a virus filter? -> no",
                                               "message: It wasn't updated."}));
}

}  // namespace
}  // namespace orvel::control
