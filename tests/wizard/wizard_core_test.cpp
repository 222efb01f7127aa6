// The setup wizard's controllers on scratch installations: the pages'
// routing, buttons and summary through the wizard sheet, the finish steps'
// settings, the settings backup, the older edition's import and the run
// from start to end through a scripted Ui.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "common/settings/admin_settings.h"
#include "mirror/registry_mirror.h"
#include "platform/files/text_file.h"
#include "platform/registry/registry.h"
#include "tests/gui/scripted_ui.h"
#include "tests/platform/scratch_root.h"
#include "wizard/finish_steps.h"
#include "wizard/older_edition.h"
#include "wizard/settings_backup.h"
#include "wizard/setup_wizard.h"
#include "wizard/wizard_pages.h"
#include "wizard/wizard_strings.h"

namespace orvel::wizard {
namespace {

namespace fs = std::filesystem;
using test::ScriptedUi;

// The finish steps put the listen lists under these service keys: port 25 under kRs, 110 under
// kPop3 and 143 under kImap4. kDs takes the thread count and the data timeouts.
constexpr const char* kRs = "SYSTEM\\CurrentControlSet\\Services\\ORVLRS";
constexpr const char* kDs = "SYSTEM\\CurrentControlSet\\Services\\ORVLDS";
constexpr const char* kPop3 = "SYSTEM\\CurrentControlSet\\Services\\ORVLPOP3S";
constexpr const char* kImap4 = "SYSTEM\\CurrentControlSet\\Services\\ORVLIMAP4S";

// The result of ReadFile is dropped, so a failed read shows up as a text that does not match in
// the calling test.
std::string ReadAll(const fs::path& path) {
  std::string text;
  platform::ReadFile(path, text);
  return text;
}

// Every file of the registry store with its bytes.
std::map<std::string, std::string> StoreFiles(const fs::path& root) {
  std::map<std::string, std::string> files;
  // With an error code the iterator's constructor gives the end iterator for a store folder that
  // does not exist yet, so the map is empty and nothing is thrown.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root / "registry", ec);
       it != fs::recursive_directory_iterator(); ++it) {
    // The keys are relative to root and so begin with "registry/", which the import test cuts off
    // again.
    if (it->is_regular_file()) files[fs::relative(it->path(), root).string()] = ReadAll(it->path());
  }
  return files;
}

// The store's files that are new or changed.
std::set<std::string> Changed(const std::map<std::string, std::string>& before,
                              const std::map<std::string, std::string>& after) {
  std::set<std::string> out;
  // Walks the later snapshot, so a file that was deleted in between is not reported. Tests that
  // must notice deletions compare the two maps directly.
  for (const auto& [path, bytes] : after) {
    const auto it = before.find(path);
    if (it == before.end() || it->second != bytes) out.insert(path);
  }
  return out;
}

// A list with the one entry "<missing>" tells an absent value from a stored empty list.
std::vector<std::string> Multi(std::string_view key, std::string_view name) {
  return platform::RegReadMultiString(key, name).value_or(std::vector<std::string>{"<missing>"});
}

// An empty stored text and an absent value are different results in these tests: Membership is
// expected as "", while a Folder value that was not written is expected as "<missing>".
std::string Str(std::string_view key, std::string_view name) {
  return platform::RegReadString(key, name).value_or("<missing>");
}

// 999 is returned for an absent value and is none of the numbers the tests expect, so a value that
// was not written fails the comparison even where 0 is expected.
std::uint32_t Dword(std::string_view key, std::string_view name) {
  return platform::RegReadDword(key, name, 999);
}

// Returns the raw bytes whatever the value's type, with any zero bytes in them, so a test can
// check terminators that a text read would hide.
std::string Binary(std::string_view key, std::string_view name) {
  platform::RegKey k;
  if (platform::RegOpenKey(platform::RegRoot::kLocalMachine, key, k) != 0) return "<missing>";
  platform::DWORD type = 0;
  std::vector<std::uint8_t> data;
  if (platform::RegQueryValue(k, name, type, data) != 0) return "<missing>";
  return std::string(data.begin(), data.end());
}

// Works for a value of any type, since Binary does not look at the type.
bool HasValue(std::string_view key, std::string_view name) { return Binary(key, name) != "<missing>"; }

// Groups of a pretend machine: what the pages create and list.
struct FakeGroups {
  std::vector<std::string> created;
  std::vector<std::string> existing{"adm", "staff"};
  // The functions capture this, so the FakeGroups object must outlive the returned access and must
  // not be moved while it is in use.
  GroupAccess Access() {
    GroupAccess access;
    access.create = [this](std::string_view group, std::string_view) {
      created.emplace_back(group);
      existing.emplace_back(group);
      // Keeps the list sorted like the starting entries, so that "mailers" lands between "adm" and
      // "staff", where the group page test expects it.
      std::sort(existing.begin(), existing.end());
      return 0;
    };
    access.list = [this] { return existing; };
    return access;
  }
};

// Gives each test a scratch root with a program folder, settings with the mirror off and a wizard
// context. Tests of the pages go through a sheet or a page built on context_. Tests of the finish
// steps fill in state_ themselves and call RunFinishSteps with Run().
class WizardTest : public ::testing::Test {
 protected:
  WizardTest()
      : folder_((scratch_.path() / "prog").string() + "/"),
        settings_(common::AdminSettingsOptions{}, 0, (scratch_.path() / "spool/").string()),
        texts_(WizardStrings(), gui::Language::kEnglish),
        context_{settings_, texts_, state_, groups_.Access()} {
    // folder_ ends in a slash because file names are appended to it directly, as in folder_ +
    // "orvlms.chg".
    fs::create_directories(folder_);
  }

  // A clustering of 1 turns the mirror on, with mirror_spool as the spool in use before the
  // wizard. With a productcode of 1 the finish steps create no POP3 service key.
  RunSettings Run(std::uint32_t productcode = 0, std::uint32_t clustering = 0) const {
    RunSettings run;
    run.wizard_folder = folder_;
    run.productcode = productcode;
    run.clustering = clustering;
    run.mirror_spool = (scratch_.path() / "spool/").string();
    return run;
  }
  // Has no trailing slash, unlike mirror_spool, because the finish steps are expected to store the
  // folder exactly as it was entered.
  std::string Spool(std::string_view sub = "mail") const { return (scratch_.path() / sub).string(); }

  // The order of these members matters. folder_ and settings_ take their paths from scratch_, and
  // context_ is built from settings_, texts_, state_ and groups_, so it comes last.
  test::ScratchRoot scratch_;
  std::string folder_;
  common::AdminSettings settings_;
  gui::Texts texts_;
  WizardState state_;
  FakeGroups groups_;
  WizardContext context_;
};

// Pages -----------------------------------------------------------------

TEST_F(WizardTest, EachKindTakesItsOwnRouteThroughThePages) {
  struct Case {
    std::uint32_t kind;
    std::vector<std::string> forward;  // window names from page 1 to the confirmation page
  };
  const Case cases[] = {
      {kOwnDatabase, {"KindPage", "DnsPage", "DomainsPage", "PostmasterPage", "ParallelPage", "ConfirmPage"}},
      {kLocalAccounts,
       {"KindPage", "LocalGroupPage", "DnsPage", "DomainsPage", "PostmasterPage", "ParallelPage",
        "ConfirmPage"}},
      {kDirectoryAccounts,
       {"KindPage", "DirectoryPage", "DnsPage", "DomainsPage", "PostmasterPage", "ParallelPage",
        "ConfirmPage"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Each kind gets its own state and sheet, so no answers from the previous route are left over.
    WizardState state;
    WizardContext context{settings_, texts_, state, groups_.Access()};
    gui::WizardSheet sheet = BuildWizardSheet(context);
    sheet.Start();
    EXPECT_EQ(sheet.Caption(), "Simple setup wizard (Step 1)");
    EXPECT_EQ(sheet.buttons(), (gui::WizardButtons{.back = false, .next = true}));
    EXPECT_FALSE(sheet.Back());
    // The kind is set after Start, while page 1 is showing, because the route is chosen when Next
    // leaves that page.
    state.answers.kind = c.kind;
    std::vector<std::string> seen{std::string(sheet.current_page().WindowName())};
    while (sheet.Next()) seen.emplace_back(sheet.current_page().WindowName());
    EXPECT_EQ(seen, c.forward);
    // The step is 6 for each kind, although two of the routes show seven pages: the group or
    // directory page in between does not raise the step number.
    EXPECT_EQ(sheet.Caption(), "Simple setup wizard (Step 6)");
    // Next stays enabled on the confirmation page although Next() has just returned false. What
    // marks the end of the route is Finish.
    EXPECT_EQ(sheet.buttons(), (gui::WizardButtons{.back = true, .next = true, .finish = true}));

    // Back walks the same route in reverse, and the confirmation page's
    // Back takes Finish away again.
    ASSERT_TRUE(sheet.Back());
    EXPECT_EQ(sheet.Caption(), "Simple setup wizard (Step 5)");
    EXPECT_EQ(sheet.buttons(), (gui::WizardButtons{.back = true, .next = true}));
    std::vector<std::string> back{std::string(sheet.current_page().WindowName())};
    while (sheet.Back()) back.emplace_back(sheet.current_page().WindowName());
    // The + 1 skips the confirmation page, which the first Back has already left. For the own
    // database this gives ParallelPage, PostmasterPage, DomainsPage, DnsPage, KindPage.
    std::vector<std::string> expected(c.forward.rbegin() + 1, c.forward.rend());
    EXPECT_EQ(back, expected);
  }
}

TEST_F(WizardTest, OnlyTheFirstDomainNameIsOpenForSystemAccounts) {
  DomainsPage page(context_);
  for (std::uint32_t kind : {kOwnDatabase, kLocalAccounts, kDirectoryAccounts}) {
    // No sheet runs here to carry the chosen answer over, so state_.kind is set directly, as in
    // the finish tests.
    state_.kind = kind;
    const gui::ControlStates states = page.Enable();
    // at() throws for a control the page does not report, so a renamed control fails the test
    // instead of being passed over.
    EXPECT_TRUE(*states.at("name_1").enabled);
    for (const char* other : {"address_1", "name_2", "address_2", "row_3", "address_3"}) {
      EXPECT_EQ(*states.at(other).enabled, kind == kOwnDatabase) << other << " kind " << kind;
    }
  }
}

TEST_F(WizardTest, TheGroupPageCreatesTheStoredGroupOnceAndKeepsWhatIsTyped) {
  settings_.CreateRegKey(kZebKey);
  // The stored group is not among the machine's groups "adm" and "staff", which is what makes the
  // page create it.
  settings_.SetRegString(kZebKey, "MailGroup", "mailers");
  gui::WizardSheet sheet = BuildWizardSheet(context_);
  sheet.Start();
  state_.answers.kind = kLocalAccounts;
  // Showing the group page does the work: it creates the stored group, fills the list and selects
  // the group.
  ASSERT_TRUE(sheet.Next());
  EXPECT_EQ(groups_.created, std::vector<std::string>{"mailers"});
  EXPECT_EQ(state_.answers.local_groups, (std::vector<std::string>{"adm", "mailers", "staff"}));
  EXPECT_EQ(state_.answers.local_group, "mailers");

  // Typed text survives a refill; coming back does not create it again.
  state_.answers.local_group = "typed";
  // Adds a group without going through create, as if it had appeared on the machine meanwhile. It
  // sorts last, so back() finds it once the drop-down has read the list again.
  groups_.existing.push_back("zz");
  dynamic_cast<LocalGroupPage&>(sheet.current_page()).OnDropDown();
  EXPECT_EQ(state_.answers.local_group, "typed");
  EXPECT_EQ(state_.answers.local_groups.back(), "zz");
  // Leaving the page and returning shows it a second time. The count of created groups must still
  // be one.
  ASSERT_TRUE(sheet.Back());
  ASSERT_TRUE(sheet.Next());
  EXPECT_EQ(groups_.created.size(), 1u);
}

TEST_F(WizardTest, TheSummarySaysWhatFinishWritesEvenAfterTheKindChanged) {
  gui::WizardSheet sheet = BuildWizardSheet(context_);
  sheet.Start();
  WizardAnswers& a = state_.answers;
  a.kind = kLocalAccounts;
  ASSERT_TRUE(sheet.Next());  // page 1-1 selects the stored group when it first shows
  a.local_group = "mailers";
  // Index 1 is the second name server. The first and third stay empty to show that their lines
  // still appear in the summary without an address.
  a.dns[1] = "192.0.2.53";
  a.domain_names[0] = "example.test";
  a.domain_addresses[0] = "127.0.0.1";
  a.postmaster = "pm@example.test";
  a.spool_folder = "/srv/spool";
  a.computer = "\\\\PC01";
  // The summary is complete once the confirmation page is reached, so Next is called until it
  // refuses.
  while (sheet.Next()) {
  }
  // The comparison is exact down to the line ends: the "Postmaster" and "Sharing" headings end in
  // a bare \n, while the lines around them end in \r\n.
  EXPECT_EQ(a.summary,
            "Account\r\n The local account of WINDOWS.\r\n"
            " Mail Group mailers\r\n\r\n"
            "Domain Name Server (DNS)\r\n DNS1 \r\n DNS2 192.0.2.53\r\n DNS3 \r\n\r\n\r\n"
            "Domain Name to manage\r\n Domain Name1 example.test 127.0.0.1\r\n"
            " Domain Name2  \r\n Domain Name3  \r\n\r\n"
            "Postmaster\n pm@example.test\r\n\r\n\r\n"
            "Sharing mail spool folder\n /srv/spool\r\n\r\nSharing Computer\n \\\\PC01\r\n");

  // Back to page 1, now the own database: the summary follows the new kind.
  while (sheet.Back()) {
  }
  // The kind can be changed only after going all the way back, since it is leaving page 1 that
  // applies it. The other answers stay as they were.
  a.kind = kOwnDatabase;
  while (sheet.Next()) {
  }
  EXPECT_TRUE(a.summary.starts_with("Account\n Multi-Domain Account.\r\n\r\nDomain Name Server"))
      << a.summary;

  // A piece holds at most what its buffer held, cut on a character boundary.
  a.postmaster = std::string(1010, 'x') + "\xE3\x81\x82";
  // "Postmaster\n " takes 12 bytes, so with the 1010 letters the piece has 1022. The last
  // character needs three bytes in UTF-8 and would make it 1025, so it is left out whole rather
  // than cut after its first byte.
  PostmasterPage page(context_);
  page.OnWizardNext();
  EXPECT_EQ(state_.postmaster_piece, "Postmaster\n " + std::string(1010, 'x'));
}

// Finish ----------------------------------------------------------------

TEST_F(WizardTest, FinishWithTheOwnDatabaseWritesEveryRow) {
  WizardAnswers& a = state_.answers;
  // The parent folder "d" does not exist either, so the finish steps have to create the whole
  // path.
  a.spool_folder = Spool("d/mail");
  a.domain_names[0] = "example.test";
  a.domain_addresses[0] = "10.0.0.5";
  a.dns[1] = "192.0.2.53";
  a.postmaster = "postmaster@example.test";
  a.computer = "\\\\PC01";
  ScriptedUi ui;
  ASSERT_EQ(RunFinishSteps(Run(), state_, texts_, ui), 0);
  // A successful finish shows no message and asks no question.
  EXPECT_TRUE(ui.seen.empty());

  EXPECT_TRUE(fs::is_directory(a.spool_folder));
  EXPECT_EQ(Str(kZebKey, "MailSpoolDir"), a.spool_folder);
  EXPECT_EQ(Str(kZebKey, "MailInBoxDir"), a.spool_folder + "/inbox/%USERNAME%");
  EXPECT_EQ(Dword(kDs, "MaxThread"), 30u);
  EXPECT_EQ(Dword(kDs, "SendDataTimeout"), 600u);
  EXPECT_EQ(Dword(kDs, "RecvDataTimeout"), 600u);
  EXPECT_EQ(Dword(kZebKey, "Vrfy"), 0u);
  EXPECT_EQ(Dword(kZebKey, "UserManager"), 0u);
  EXPECT_EQ(Dword(kZebKey, "LDAP"), 0u);
  // With the own database Membership holds the wizard's folder, and no MailGroup is written. The
  // system account kinds store a group instead.
  EXPECT_EQ(Str(kZebKey, "Membership"), folder_);
  EXPECT_FALSE(HasValue(kZebKey, "MailGroup"));
  // The servers are joined by spaces. The empty first entry leaves its separator, hence the
  // leading space, while the empty third adds nothing at the end.
  EXPECT_EQ(Str(kNameServerKey, "NameServer"), " 192.0.2.53");
  // The domain's address is stored once per protocol, each time under the domain's name as the
  // value name.
  for (const char* sub : {"SmtpIP", "Pop3IP", "Imap4IP"}) {
    EXPECT_EQ(Str(std::string(kDomainKey) + "\\" + sub, "example.test"), "10.0.0.5") << sub;
  }
  EXPECT_EQ(Str(std::string(kDomainKey) + "\\Folder", "example.test"), "example.test");
  EXPECT_TRUE(settings_.KeyExists(std::string(kDomainKey) + "\\AcountNumber"));
  EXPECT_TRUE(settings_.KeyExists(std::string(kZebKey) + "\\Aliases"));
  EXPECT_TRUE(settings_.KeyExists(std::string(kZebKey) + "\\Lists"));
  EXPECT_EQ(Dword(kRs, "ListenMode"), 1u);
  EXPECT_EQ(Multi(kRs, "ListenIP"), std::vector<std::string>{"10.0.0.5 25"});
  EXPECT_EQ(Multi(kPop3, "ListenIP"), std::vector<std::string>{"10.0.0.5 110"});
  EXPECT_EQ(Multi(kImap4, "ListenIP"), std::vector<std::string>{"10.0.0.5 143"});
  // The name has 12 characters and the stored value one zero byte more, 13 in all. The length must
  // be given, because a string built from the literal alone would stop at the zero.
  EXPECT_EQ(Binary(kZebKey, "DomainNamesAreLocal"), std::string("example.test\0", 13));
  EXPECT_EQ(Str(kZebKey, "PostMaster"), "postmaster@example.test");
  // The two leading backslashes of the computer name are removed, and no line end follows it.
  EXPECT_EQ(ReadAll(folder_ + "mmlist.dat"), "PC01");
}

TEST_F(WizardTest, ListenListsFollowTheDomainsAddresses) {
  struct Case {
    const char* what;
    std::array<const char*, 3> names, addresses;
    std::uint32_t productcode;
    std::vector<std::string> smtp;       // empty: ORVLRS not created, no list
    std::array<const char*, 3> folders;  // the Folder values ("-": none)
  };
  const Case cases[] = {
      {"two domains, one address",
       {"a.test", "b.test", ""},
       {"127.0.0.1", "127.0.0.1", ""},
       0,
       {"127.0.0.1 25"},
       {"a.test", "b.test", "-"}},
      {"two addresses in domain order",
       {"a.test", "b.test", "c.test"},
       {"127.0.0.2", "", "127.0.0.1"},
       0,
       {"127.0.0.2 25", "127.0.0.1 25"},
       {"a.test", "b.test", "c.test"}},
      {"first domain without address",
       {"a.test", "b.test", ""},
       {"", "127.0.0.3", ""},
       1,
       {"127.0.0.3 25"},
       {"", "b.test", "-"}},
      {"an address without a name counts for nothing",
       {"", "b.test", ""},
       {"127.0.0.9", "127.0.0.9", ""},
       0,
       {"127.0.0.9 25"},
       {"-", "b.test", "-"}},
      {"no address at all", {"a.test", "", ""}, {"", "", ""}, 0, {}, {"", "-", "-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new root gives each case an empty registry store. Otherwise the kRs key from an earlier
    // case would still exist when the last case expects none.
    test::ScratchRoot root;
    WizardState state;
    for (int i = 0; i < 3; ++i) {
      state.answers.domain_names[i] = c.names[i];
      state.answers.domain_addresses[i] = c.addresses[i];
    }
    state.answers.spool_folder = (root.path() / "spool").string();
    RunSettings run = Run(c.productcode);
    // Run() fills in the fixture's folder, so it is replaced by this case's own, with the trailing
    // slash that the file names need.
    run.wizard_folder = root.path().string() + "/";
    ScriptedUi ui;
    ASSERT_EQ(RunFinishSteps(run, state, texts_, ui), 0);
    if (c.smtp.empty()) {
      EXPECT_FALSE(settings_.KeyExists(kRs));
    } else {
      EXPECT_EQ(Dword(kRs, "ListenMode"), 1u);
      EXPECT_EQ(Multi(kRs, "ListenIP"), c.smtp);
    }
    // The POP3 key depends on two conditions: product code 0 and at least one address to listen
    // on. The third case has an address but product code 1, so the key must be absent.
    EXPECT_EQ(settings_.KeyExists(kPop3), c.productcode == 0 && !c.smtp.empty());
    for (int i = 0; i < 3; ++i) {
      // For an empty domain name this reads the key's unnamed value, which must be absent as well,
      // so a domain left blank writes nothing.
      const std::string folder = Str(std::string(kDomainKey) + "\\Folder", c.names[i]);
      EXPECT_EQ(folder, std::string(c.folders[i]) == "-" ? "<missing>" : c.folders[i]) << i;
    }
  }
}

TEST_F(WizardTest, SystemAccountKindsWriteTheirSourceAndGroup) {
  settings_.CreateRegKey(kZebKey);
  // LDAP starts as 1 so that the 0 expected below proves the finish steps wrote it.
  settings_.SetRegDword(kZebKey, "LDAP", 1);
  state_.kind = kLocalAccounts;
  // The local and the directory group are both filled in, so the results show that the finish
  // steps pick the one that belongs to the kind.
  state_.answers.local_group = "mailers";
  state_.answers.directory = "CORP";
  state_.answers.directory_group = "corpmail";
  state_.answers.spool_folder = Spool();
  ScriptedUi ui;
  ASSERT_EQ(RunFinishSteps(Run(), state_, texts_, ui), 0);
  EXPECT_EQ(Dword(kZebKey, "UserManager"), 1u);
  EXPECT_EQ(Dword(kZebKey, "LDAP"), 0u);  // the services must not read a directory now
  // The value is present but empty. Had it not been written, Str would return "<missing>".
  EXPECT_EQ(Str(kZebKey, "Membership"), "");
  EXPECT_EQ(Str(kZebKey, "MailGroup"), "mailers");

  state_.kind = kDirectoryAccounts;
  // Runs on the same store as before, so the directory's values have to replace those of the local
  // accounts.
  ASSERT_EQ(RunFinishSteps(Run(), state_, texts_, ui), 0);
  EXPECT_EQ(Dword(kZebKey, "UserManager"), 1u);
  EXPECT_EQ(Str(kZebKey, "Membership"), "CORP");
  EXPECT_EQ(Str(kZebKey, "MailGroup"), "corpmail");
}

TEST_F(WizardTest, WithTheMirrorOnTheSettingsGoToTheChosenSpoolsMirror) {
  const std::string old_spool = (scratch_.path() / "spool/").string();
  const std::string zeb_mirror = std::string(kZebKey) + "\\";
  // The old spool needs a mirror of this key beforehand, since the new spool folder is also
  // recorded there. Key paths in the mirror end in a backslash.
  mirror::MirrorCreateKey(old_spool, zeb_mirror);
  state_.answers.spool_folder = Spool("shared");
  state_.answers.postmaster = "pm@example.test";
  ScriptedUi ui;
  // The second argument turns the mirror on. Run() passes the old spool as mirror_spool, while the
  // answers name the new one.
  ASSERT_EQ(RunFinishSteps(Run(0, 1), state_, texts_, ui), 0);

  // The spool folder: in the store, and in the mirror it replaces.
  EXPECT_EQ(Str(kZebKey, "MailSpoolDir"), state_.answers.spool_folder);
  std::string text;
  EXPECT_EQ(mirror::MirrorQueryValue(old_spool, zeb_mirror, "MailSpoolDir", mirror::kMirrorTypeString, text),
            0);
  EXPECT_EQ(text, state_.answers.spool_folder);
  // Everything else of SOFTWARE\TRALM in the new spool's mirror only.
  const std::string new_spool = state_.answers.spool_folder + "/";
  EXPECT_EQ(mirror::MirrorQueryValue(new_spool, zeb_mirror, "PostMaster", mirror::kMirrorTypeString, text),
            0);
  EXPECT_EQ(text, "pm@example.test");
  mirror::MirrorLock lock;
  EXPECT_EQ(mirror::MirrorOpenValue(new_spool, zeb_mirror + "Lists\\", "", lock), 0);
  // The plain store must not hold a second copy of a value that went to the mirror.
  EXPECT_FALSE(HasValue(kZebKey, "PostMaster"));
  // Service keys lie outside SOFTWARE\TRALM and stay in the plain store even with the mirror on.
  EXPECT_TRUE(HasValue(kDs, "MaxThread"));
}

TEST_F(WizardTest, ASpoolFolderThatCannotBeMadeStopsBeforeAnythingIsWritten) {
  // A regular file stands where the path needs a folder, so creating it fails whatever rights the
  // test runs with.
  std::ofstream(scratch_.path() / "file") << "x";
  state_.answers.spool_folder = Spool("file/mail/spool");
  state_.answers.postmaster = "pm@example.test";
  // Taken after the setup, so any difference at the end comes from the finish steps.
  const auto before = StoreFiles(scratch_.path());
  ScriptedUi ui;
  EXPECT_EQ(RunFinishSteps(Run(), state_, texts_, ui), -1);
  // The message names the folder that failed, and it is the one thing the user sees before the run
  // stops with -1.
  EXPECT_EQ(ui.seen,
            std::vector<std::string>{"message [quickset]: The spool folder can not be opened.\n There is not "
                                     "a right of access or can't connect the device.\n Stopped the program.\n"
                                     "Spool folder= [" +
                                     state_.answers.spool_folder + "]"});
  EXPECT_EQ(StoreFiles(scratch_.path()), before);
  // mmlist.dat lies outside the registry store, so the snapshots do not cover it and it is checked
  // separately.
  EXPECT_FALSE(fs::exists(folder_ + "mmlist.dat"));
}

// Backup and import --------------------------------------------------------

TEST_F(WizardTest, TheBackupKeepsEveryValueAndIsReadableByItsOwnerOnly) {
  const std::string zeb = std::string(kZebKey);
  // The empty name is the key's unnamed value. The backup writes it as "" and not as the @ that
  // registry files commonly use.
  platform::RegWriteString(zeb, "", "default text");
  // A text with line breaks cannot stand on one quoted line, so the backup writes it as hex(1)
  // bytes.
  platform::RegWriteString(zeb, "Signature", "line one\r\nline two");
  // A long text must come out unshortened and on a single line.
  platform::RegWriteString(zeb, "Big", std::string(6000, 'b'));
  platform::RegWriteDword(zeb + "\\Sub", "Number", 30);
  const std::string tool = (scratch_.path() / "tool").string();
  // ImagePath is kept only when the file it names exists. This empty file is enough for that,
  // while /gone/tavds below does not exist and is left out.
  std::ofstream(tool) << "";
  platform::RegWriteString("SYSTEM\\CurrentControlSet\\Services\\TAVRS-PRO", "ImagePath", tool);
  platform::RegWriteString("SYSTEM\\CurrentControlSet\\Services\\TAVDS-PRO", "ImagePath", "/gone/tavds");
  const std::string path = folder_ + "orvlms.chg";
  ASSERT_TRUE(WriteSettingsBackup(path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masking with 0777 removes the file type bits, leaving read and write for the owner and nothing
  // for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string text = ReadAll(path);
  EXPECT_TRUE(text.starts_with("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM]\r\n"));
  EXPECT_NE(text.find("\"\"=\"default text\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"Big\"=\"" + std::string(6000, 'b') + "\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"Signature\"=hex(1):"), std::string::npos);
  // 30 is 1e in hexadecimal, padded to eight digits.
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Sub]\r\n\"Number\"=dword:0000001e"),
            std::string::npos);
  EXPECT_NE(text.find("\"ImagePath\"=\"" + tool + "\""), std::string::npos);
  EXPECT_EQ(text.find("/gone/tavds"), std::string::npos);
  // Missing trees give their section line alone.
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\TAVIMAP4S-PRO]"),
            std::string::npos);

  // What was kept comes back whole.
  platform::RegDeleteTree(platform::RegRoot::kLocalMachine, "SOFTWARE\\TRALM");
  // The tree has just been deleted, so the values read below can come only from the file.
  // SOFTWARE\TRALM contains no older name and returns to its own place.
  ImportOlderEdition(settings_, path);
  EXPECT_EQ(Str(zeb, "Signature"), "line one\r\nline two");
  EXPECT_EQ(Str(zeb, "Big"), std::string(6000, 'b'));
  EXPECT_EQ(Str(zeb, ""), "default text");
}

TEST(OlderNames, TheFirstOlderNameFoundIsRenamed) {
  // The replacement happens once per key: in the third case TAVPOP3S-PRO is renamed and
  // TAVIMAP4S-PRO behind it stays. A name in small letters is found too and becomes ORVLRS, but
  // the mixed spelling TavDs-Pro is left alone.
  const std::pair<const char*, const char*> cases[] = {
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\TAV-PRO\\ZEB", "HKEY_LOCAL_MACHINE\\SOFTWARE\\ORVEL\\ZEB"},
      {"HKEY_LOCAL_MACHINE\\x\\tavrs-pro\\y", "HKEY_LOCAL_MACHINE\\x\\ORVLRS\\y"},
      {"A\\TAVPOP3S-PRO\\TAVIMAP4S-PRO", "A\\ORVLPOP3S\\TAVIMAP4S-PRO"},
      {"A\\TavDs-Pro", "A\\TavDs-Pro"},
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(RenameOlderKey(from), to) << from;
}

TEST_F(WizardTest, TheImportTakesOnlyThisEditionsTreesAndLeavesServiceIdentitiesOut) {
  const auto before = StoreFiles(scratch_.path());
  ImportOlderEdition(settings_, ORVEL_WIZARD_FIXTURES "/older_edition.chg");
  std::set<std::string> changed;
  for (const std::string& path : Changed(before, StoreFiles(scratch_.path()))) {
    // Turns "registry/SOFTWARE/..." into "SOFTWARE/...".
    changed.insert(path.substr(path.find('/') + 1));  // below registry/
  }
  // Every file the import made, and nothing else.
  std::set<std::string> names;
  // Values are the .val files, each below its key's path. Other files are left out of the
  // comparison but printed when it fails.
  for (const std::string& path : changed) {
    if (path.ends_with(".val")) names.insert(path);
  }
  EXPECT_EQ(names, (std::set<std::string>{
                       "SOFTWARE/ORVEL/ZEB/Domain/SmtpIP/example.test.val",
                       "SOFTWARE/ORVEL/ZEB/Secur/Operation.val",
                       "SOFTWARE/TRALM/ZEB/PostMaster.val",
                       "SOFTWARE/TRALM/ZEB/MailInBoxDir.val",
                       "SOFTWARE/TRALM/ZEB/DomainNamesAreLocal.val",
                       "SYSTEM/CurrentControlSet/Services/ORVLRS/Start.val",
                       "SYSTEM/CurrentControlSet/Services/ORVLRS/ListenIP.val",
                       "SYSTEM/CurrentControlSet/Services/ORVLRS/Enumeration/Count.val",
                       "SYSTEM/CurrentControlSet/Services/ORVLDS/MaxThread.val",
                   }))
      << ::testing::PrintToString(changed);
  EXPECT_EQ(Str("SOFTWARE\\ORVEL\\ZEB\\Domain\\SmtpIP", "example.test"), "192.0.2.7");
  EXPECT_EQ(Dword(kRs, "Start"), 2u);
  EXPECT_EQ(Multi(kRs, "ListenIP"), std::vector<std::string>{"127.0.0.1 25"});
  // These two keys are created without any value, so they do not appear in the list above and are
  // checked by name.
  EXPECT_TRUE(settings_.KeyExists(std::string(kRs) + "\\Parameters"));
  EXPECT_TRUE(settings_.KeyExists(std::string(kDs) + "\\Security"));
  // An expandable text comes back as a plain one.
  platform::RegKey zeb;
  // The raw read is needed for the type, which Str does not return.
  ASSERT_EQ(platform::RegOpenKey(platform::RegRoot::kLocalMachine, kZebKey, zeb), 0);
  platform::DWORD type = 0;
  std::vector<std::uint8_t> data;
  ASSERT_EQ(platform::RegQueryValue(zeb, "MailInBoxDir", type, data), 0);
  EXPECT_EQ(type, platform::REG_SZ);
  // Neither an unrelated service nor another key directly below SYSTEM may be taken over.
  EXPECT_FALSE(settings_.KeyExists("SYSTEM\\CurrentControlSet\\Services\\sshd"));
  EXPECT_FALSE(settings_.KeyExists("SYSTEM\\Evil"));
  // The name servers' key comes over; its values, as those of every key
  // named "Parameters", do not.
  EXPECT_TRUE(settings_.KeyExists(kNameServerKey));
  EXPECT_FALSE(HasValue(kNameServerKey, "NameServer"));
}

TEST_F(WizardTest, WithTheMirrorOnProtectedKeysMoveIntoTheMirror) {
  const std::string spool = (scratch_.path() / "spool/").string();
  // A second settings object with the mirror on. settings_ keeps it off, so the checks through it
  // look at the plain store.
  const common::AdminSettings mirrored(common::AdminSettingsOptions{}, 1, spool);
  ImportOlderEdition(mirrored, ORVEL_WIZARD_FIXTURES "/older_edition.chg");
  std::string text;
  // Without the mirror this value lands under SOFTWARE\ORVEL\ZEB\Secur. With it, it is found in
  // the mirror under SOFTWARE\TRALM\ZEB\Secur, and the ORVEL key must be absent from the store.
  EXPECT_EQ(mirror::MirrorQueryValue(spool, "SOFTWARE\\TRALM\\ZEB\\Secur\\", "Operation",
                                     mirror::kMirrorTypeDword, text),
            0);
  EXPECT_EQ(mirror::MirrorQueryValue(spool, "SOFTWARE\\TRALM\\ZEB\\", "PostMaster", mirror::kMirrorTypeString,
                                     text),
            0);
  EXPECT_EQ(text, "postmaster@example.test");
  EXPECT_FALSE(settings_.KeyExists("SOFTWARE\\ORVEL\\ZEB\\Secur"));
  EXPECT_FALSE(HasValue(kZebKey, "PostMaster"));
  // The domain addresses are not among the protected keys and stay in the plain store with the
  // mirror on.
  EXPECT_EQ(Str("SOFTWARE\\ORVEL\\ZEB\\Domain\\SmtpIP", "example.test"), "192.0.2.7");
}

// Cancel ------------------------------------------------------------------

TEST_F(WizardTest, CancelOnAnInstallationWithDomainsOnlyMakesTheSettingsKey) {
  // An existing domain key marks the installation as already set up, and that makes cancel skip
  // the import.
  settings_.CreateRegKey(kDomainKey);
  const std::string backup = folder_ + "orvlms.chg";
  // A backup that could be imported is put in place, so the unchanged store proves that it was not
  // read.
  fs::copy_file(ORVEL_WIZARD_FIXTURES "/older_edition.chg", backup);
  const auto before = StoreFiles(scratch_.path());
  ScriptedUi ui;
  RunCancelSteps(settings_, backup, folder_, texts_, ui);
  EXPECT_EQ(StoreFiles(scratch_.path()), before);
  // StoreFiles compares regular files, so the settings key is asked for by name.
  EXPECT_TRUE(settings_.KeyExists("SOFTWARE\\ORVEL\\ZEB"));
  EXPECT_FALSE(settings_.KeyExists(kRs));
  EXPECT_TRUE(ui.seen.empty());
}

TEST_F(WizardTest, CancelCopiesTheOlderDataFilesButNeverThroughALink) {
  const fs::path old = scratch_.path() / "old";
  // A folder with a matching ending: it must not be copied or created at the target.
  fs::create_directories(old / "sub.dat");
  std::ofstream(old / "domain.dat") << "new domains";
  // The capital ending shows that letter case does not matter when files are chosen. No such file
  // exists at the target, so it is copied without a question.
  std::ofstream(old / "USERS.IDX") << "index";
  std::ofstream(old / "keep.dat") << "older keep";
  std::ofstream(old / "notes.txt") << "not copied";
  std::ofstream(scratch_.path() / "secret") << "secret";
  // The link's name matches, but following it would copy a file from outside the older folder.
  fs::create_symlink(scratch_.path() / "secret", old / "link.dat");
  std::ofstream(folder_ + "domain.dat") << "current domains";
  std::ofstream(folder_ + "keep.dat") << "current keep";
  // The older edition's folder is taken from the path of its service program. The program itself
  // does not have to exist.
  platform::RegWriteString("SYSTEM\\CurrentControlSet\\Services\\TAVRS-PRO", "ImagePath",
                           (old / "tavrs.exe").string());
  ScriptedUi ui;
  // The answers are used up in order, so domain.dat has to be asked about before keep.dat.
  ui.questions = {true, false};  // domain.dat: yes; keep.dat: no
  // The backup named here does not exist, so this run is about the data files alone.
  RunCancelSteps(settings_, folder_ + "missing.chg", folder_, texts_, ui);
  EXPECT_EQ(ui.seen, (std::vector<std::string>{
                         "question: There is a file already. \"domain.dat\".\nOverwrite OK? -> yes",
                         "question: There is a file already. \"keep.dat\".\nOverwrite OK? -> no"}));
  EXPECT_EQ(ReadAll(folder_ + "domain.dat"), "new domains");
  EXPECT_EQ(ReadAll(folder_ + "keep.dat"), "current keep");
  EXPECT_EQ(ReadAll(folder_ + "USERS.IDX"), "index");
  EXPECT_FALSE(fs::exists(folder_ + "link.dat"));
  EXPECT_FALSE(fs::exists(folder_ + "notes.txt"));
  EXPECT_FALSE(fs::exists(folder_ + "sub.dat"));
}

// The run -------------------------------------------------------------------

TEST_F(WizardTest, TheRunBacksUpFinishesAndStartsTheControlPanel) {
  settings_.CreateRegKey(kZebKey);
  // This value has to turn up in the backup, while the new postmaster replaces it in the store.
  settings_.SetRegString(kZebKey, "PostMaster", "old@example.test");
  ScriptedUi ui;
  std::string preset;
  // Plays the user: it fills in the answers on the first page, pages to the end and accepts the
  // dialog if Finish is available there.
  ui.OnDialog<gui::WizardSheet>("SetupWizard", [&](gui::WizardSheet& sheet) {
    sheet.Start();
    // The sheet hands out its general page type. The cast reaches the wizard's own page with the
    // answers, and throws if the type does not match.
    auto& page = dynamic_cast<Page&>(sheet.current_page());
    // Read before anything is entered, so it holds the folder the wizard itself offers.
    preset = page.answers().spool_folder;
    page.answers().domain_names[0] = "example.test";
    page.answers().domain_addresses[0] = "127.0.0.1";
    page.answers().postmaster = "postmaster@example.test";
    while (sheet.Next()) {
    }
    return sheet.buttons().finish;
  });
  ASSERT_EQ(RunSetupWizard(folder_, texts_, ui, groups_.Access()), 0);
  // The installation's own spool is offered when none is stored.
  EXPECT_EQ(preset, (scratch_.path() / "spool").string());
  EXPECT_EQ(ui.seen,
            (std::vector<std::string>{"dialog: SetupWizard -> ok", "launch: " + folder_ + "orvlcontrol"}));
  // The old postmaster in the file shows that the backup is written before the finish steps change
  // the store.
  EXPECT_NE(ReadAll(folder_ + "orvlms.chg").find("\"PostMaster\"=\"old@example.test\""), std::string::npos);
  EXPECT_EQ(Str(kZebKey, "PostMaster"), "postmaster@example.test");
  EXPECT_EQ(Str(kZebKey, "MailSpoolDir"), preset);
  EXPECT_EQ(Multi(kRs, "ListenIP"), std::vector<std::string>{"127.0.0.1 25"});
}

TEST_F(WizardTest, ACancelledRunImportsTheOlderEditionAndStartsTheControlPanel) {
  // The older edition's settings are put directly into the store. The test supplies no backup
  // file, so the run has to make the one that it imports.
  platform::RegWriteDword("SYSTEM\\CurrentControlSet\\Services\\TAVRS-PRO", "Start", 2);
  platform::RegWriteString("SOFTWARE\\TAV-PRO\\ZEB", "PostMaster", "old@example.test");
  ScriptedUi ui;  // the sheet is cancelled
  ASSERT_EQ(RunSetupWizard(folder_, texts_, ui, groups_.Access()), 0);
  EXPECT_EQ(ui.seen, (std::vector<std::string>{"dialog: SetupWizard -> cancel",
                                               "launch: " + folder_ + "orvlcontrol"}));
  // Both values arrive under the new names: TAVRS-PRO becomes ORVLRS and TAV-PRO becomes ORVEL.
  EXPECT_EQ(Dword(kRs, "Start"), 2u);
  EXPECT_EQ(Str("SOFTWARE\\ORVEL\\ZEB", "PostMaster"), "old@example.test");
}

}  // namespace
}  // namespace orvel::wizard
