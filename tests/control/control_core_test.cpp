// The control panel's controllers, driven through a scripted Ui on a fresh
// installation root, with a stand-in program for the mail services.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "common/accounts/domain_store.h"
#include "common/mailtext/scrambled_text.h"
#include "common/settings/admin_settings.h"
#include "control/account_mode.h"
#include "control/control_startup.h"
#include "control/control_strings.h"
#include "control/delivery_details.h"
#include "control/listen_details.h"
#include "control/received_header.h"
#include "control/services_page.h"
#include "control/small_dialogs.h"
#include "platform/accounts/account_admin.h"
#include "platform/process/child_process.h"
#include "platform/process/detached.h"
#include "platform/registry/registry.h"
#include "platform/service/service_manager.h"
#include "tests/gui/scripted_ui.h"
#include "tests/platform/scratch_root.h"

namespace orvel::control {
namespace {

namespace fs = std::filesystem;
using platform::REG_MULTI_SZ;
using test::ScriptedUi;

// Exercises start-up, the services page, the detail dialogs, the header template and the choice of
// account source. A test scripts its answers in a ScriptedUi, calls a controller, then compares
// the lines collected in `seen`, whose order is part of the check, and the values left in the
// registry store. The fixture's settings, texts and state are shared with the controllers through
// one context, so a test can change the state between calls. Tests that begin after the first
// start must store the account source and register the services beforehand.
constexpr const char* kRs = "SYSTEM\\CurrentControlSet\\Services\\ORVLRS";
constexpr const char* kDs = "SYSTEM\\CurrentControlSet\\Services\\ORVLDS";
constexpr const char* kSecur = "SOFTWARE\\TRALM\\ZEB\\Secur";

// Every file of the registry store with its bytes: two snapshots differ
// exactly where something was written.
std::map<std::string, std::string> StoreFiles(const fs::path& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // With the error code given, a root that has no registry folder yields the end iterator and so
  // an empty map, not an exception. Names are kept relative to the root, and the bytes are read in
  // binary mode so that no conversion hides a difference.
  for (auto it = fs::recursive_directory_iterator(root / "registry", ec);
       it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    files[fs::relative(it->path(), root).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// Validators and OnOK return an error or nothing, so an empty optional means the input was
// accepted.
bool Ok(const std::optional<gui::FieldError>& error) { return !error.has_value(); }

// Gives each test its own root, settings and program folder. Services started by a test are real
// processes, which is why tearing down takes more than deleting files.
class ControlPanelTest : public ::testing::Test {
 protected:
  ControlPanelTest()
      : program_folder_((scratch_.path() / "prog").string() + "/"),
        settings_(common::AdminSettingsOptions{.lock_mirrored_reads = false}, 0,
                  (scratch_.path() / "spool/").string()),
        texts_(ControlStrings(), gui::Language::kEnglish),
        state_(StateFromArguments({}, program_folder_)),
        context_{settings_, texts_, state_} {
    fs::create_directories(program_folder_);
    for (const char* program : {"orvlrs", "orvlds", "orvlpop3s", "orvlimap4s"}) {
      fs::create_symlink(ORVEL_FAKE_MAIL_SERVICE, program_folder_ + program);
    }
    // Several tests store values under this key before any start-up code has run, so it has to
    // exist from the beginning.
    settings_.CreateRegKey(kZebKey);
  }
  // The destructor body runs before the members are destroyed, so the processes end while the
  // scratch root with their programs and registry still exists. A row that is not registered fails
  // the status query and is skipped, which lets tests leave any mix of installed, running and
  // removed services behind.
  ~ControlPanelTest() override {
    for (const ServiceRow& row : kServiceRowTable) {
      platform::ServiceStatus status;
      if (platform::QueryServiceStatus(row.name, &status) &&
          status.dwCurrentState != platform::SERVICE_STOPPED) {
        platform::ControlService(row.name, platform::SERVICE_CONTROL_STOP, &status);
        platform::WaitForServiceProcessEnd(row.name, 10000);
      }
    }
  }

  // Registers the services directly, without the page's dialogs and messages, and leaves them
  // stopped. A failing ASSERT here returns from this helper only; the calling test goes on.
  void InstallAll() {
    for (const ServiceRow& row : kServiceRowTable) {
      platform::ServiceConfig config;
      config.name = std::string(row.name);
      config.image_path = program_folder_ + std::string(row.program);
      ASSERT_TRUE(platform::CreateService(config));
    }
  }
  // A stored UserManager value counts as a choice already made, so start-up does not open the
  // AccountMode dialog. The value 1 stands for the system's accounts.
  void ChooseSourceAlready() { settings_.SetRegDword(kZebKey, "UserManager", 1); }
  // The fallback 999 is a number these tests never store, so reading it back proves that the value
  // is absent. An expected 0 therefore means that a 0 was really written.
  std::uint32_t Dword(std::string_view key, std::string_view name, std::uint32_t fallback = 999) {
    return settings_.GetRegDword(key, name, fallback);
  }
  // Works like Dword: "<missing>" tells an absent value from a stored empty text.
  std::string Text(std::string_view key, std::string_view name) {
    return settings_.GetRegString(key, name, "<missing>");
  }
  std::string Path(std::string_view program) { return program_folder_ + std::string(program); }

  // The order of these members matters. The scratch root comes first because the folder and the
  // settings are built from its path, and the context comes last because it is tied to the
  // settings, texts and state above it. Destruction runs the other way round, so the root goes
  // last.
  test::ScratchRoot scratch_;
  std::string program_folder_;
  common::AdminSettings settings_;
  gui::Texts texts_;
  ControlState state_;
  ControlContext context_;
};

// Start-up ---------------------------------------------------------------

TEST_F(ControlPanelTest, FirstStartChoosesTheSourceInstallsTheServicesAndOpensTheSheet) {
  ScriptedUi ui;
  // The handler stands in for the person at the dialog: it fills in the data and returns true for
  // OK or false for Cancel. Returning the result of OnOK means that a refused entry would show up
  // as a cancelled dialog in `seen`.
  ui.OnDialog<admin::AccountModeDialog>("AccountMode", [](admin::AccountModeDialog& d) {
    d.data.selection = admin::kChooseOwnDatabase;
    d.data.text = "/srv/db/";
    return Ok(d.OnOK());
  });
  // Answers are taken from this list as questions come up. One "yes" is enough, since a single
  // question and a single account dialog cover all four services.
  ui.questions = {true};
  ui.OnDialog<ServiceAccountDialog>("ServiceAccount", [](ServiceAccountDialog&) { return true; });
  ASSERT_EQ(RunControlPanel(context_, ui), 0);

  // The sheet has no handler here and so closes with "cancel", which does not undo the
  // installation done before it.
  const std::vector<std::string> expected = {
      "dialog: AccountMode -> ok",
      "question: SMTP Receiver isn't registered on the service.\nRegister for the service? -> yes",
      "dialog: ServiceAccount -> ok",
      "message: Service was inserted.(" + Path("orvlrs") + ")",
      "message: Service was inserted.(" + Path("orvlds") + ")",
      "message: Service was inserted.(" + Path("orvlpop3s") + ")",
      "message: Service was inserted.(" + Path("orvlimap4s") + ")",
      "dialog: ControlSheet -> cancel",
      // No domain is listed: the account manager starts after the sheet.
      "launch: " + Path("manager"),
  };
  EXPECT_EQ(ui.seen, expected);

  // The own database is stored as UserManager 0 with LDAP 0, and the dialog's text goes to
  // Membership. Because 999 would mean absent, these checks also show that both zeros were
  // written.
  EXPECT_EQ(Dword(kZebKey, "UserManager"), 0u);
  EXPECT_EQ(Dword(kZebKey, "LDAP"), 0u);
  EXPECT_EQ(Text(kZebKey, "Membership"), "/srv/db/");
  EXPECT_EQ(Text(kZebKey, "MailGroup"), "<missing>");  // the own database has none
  EXPECT_EQ(Dword(kZebKey, "AutoCreateInboxDir"), 1u);
  for (const char* key :
       {"SOFTWARE\\TRALM\\ZEB\\Aliases", "SOFTWARE\\TRALM\\ZEB\\Lists",
        "SOFTWARE\\ORVEL\\ZEB\\Domain\\AcountNumber", "SOFTWARE\\ORVEL\\ZEB\\Domain\\Folder",
        "SYSTEM\\CurrentControlSet\\Services\\ORVLIMAP4S\\Parameters"}) {
    EXPECT_TRUE(settings_.KeyExists(key)) << key;
  }
  // The account dialog was confirmed without changes, so each service gets the default account
  // "LocalSystem". Display names come from the row table, not from the program names.
  for (const ServiceRow& row : kServiceRowTable) {
    platform::ServiceConfig config;
    ASSERT_TRUE(platform::QueryServiceConfig(row.name, &config)) << row.name;
    EXPECT_EQ(config.image_path, Path(row.program));
    EXPECT_EQ(config.display_name, row.display_name);
    EXPECT_EQ(config.start_type, platform::SERVICE_AUTO_START);
    EXPECT_EQ(config.dependencies, std::vector<std::string>{"tcpip"});
    EXPECT_EQ(config.account, "LocalSystem");
  }
}

TEST_F(ControlPanelTest, RefusingTheInstallationEndsTheRun) {
  ChooseSourceAlready();
  ScriptedUi ui;
  ui.questions = {false};
  RunControlPanel(context_, ui);
  // Refusal ends the run before the sheet and before the keys for aliases and lists are made, so a
  // refused start leaves neither a service nor those keys behind.
  EXPECT_EQ(ui.seen.back(), "message: Execution stopped.");
  EXPECT_EQ(ui.seen.size(), 2u);  // no account dialog: the source is stored
  EXPECT_FALSE(platform::OpenService("ORVLRS"));
  EXPECT_FALSE(settings_.KeyExists("SOFTWARE\\TRALM\\ZEB\\Aliases"));
}

TEST_F(ControlPanelTest, SystemPasswordHasOneAttempt) {
  ChooseSourceAlready();
  InstallAll();
  settings_.CreateRegKey(kSecur);
  // The password is stored scrambled, while the entry is given in plain text and must match it
  // exactly, including case.
  settings_.SetRegBinary(kSecur, "SysPassword", common::ScrambleText("s3cret"));
  // A cancelled entry and a wrong one end with different messages. After the right one the last
  // line is the manager's launch, because no domain is listed and the manager then follows the
  // sheet.
  struct Case {
    std::optional<std::string> entry;
    std::string last_seen;
  } const cases[] = {
      {std::nullopt, "message: Enter a password."},
      {"S3CRET", "message: Illegal password."},
      {"s3cret", "launch: " + Path("manager")},
  };
  for (const Case& c : cases) {
    ScriptedUi ui;
    ui.passwords = {c.entry};
    RunControlPanel(context_, ui);
    EXPECT_EQ(ui.seen.front(),
              "password: Confirming of System Management Password -> " + c.entry.value_or("cancel"));
    EXPECT_EQ(ui.seen.back(), c.last_seen);
    // The sheet is searched for in the whole list, since its line is not the last one when the run
    // succeeds.
    const bool opened =
        std::find(ui.seen.begin(), ui.seen.end(), "dialog: ControlSheet -> cancel") != ui.seen.end();
    EXPECT_EQ(opened, c.entry == "s3cret");
  }
}

TEST_F(ControlPanelTest, AccountManagerStartsBeforeTheSheetWhileDomainsAreListed) {
  ChooseSourceAlready();
  InstallAll();
  // One listed domain is enough to move the manager's launch in front of the sheet. The
  // administered folder from the state is passed on as its argument.
  ASSERT_EQ(common::DomainStore(settings_).AddLocalDomain("example.test"), common::StoreStatus::kOk);
  state_.administered_folder = "/srv/share/";
  ScriptedUi ui;
  RunControlPanel(context_, ui);
  EXPECT_EQ(ui.seen, (std::vector<std::string>{"launch: " + Path("manager") + " /srv/share/",
                                               "dialog: ControlSheet -> cancel"}));

  // AccountManager 0 turns the launch off altogether, even though the domain is still listed and
  // the folder still set.
  settings_.SetRegDword(kZebKey, "AccountManager", 0);
  ScriptedUi quiet;
  RunControlPanel(context_, quiet);
  EXPECT_EQ(quiet.seen, std::vector<std::string>{"dialog: ControlSheet -> cancel"});
}

TEST_F(ControlPanelTest, TitleNamesTheAccountSource) {
  // The LDAP title needs system accounts together with LDAP set both at the start and now. If
  // either was changed during the run, the title stays with "Windows Account"; in own-database
  // mode the LDAP values do not count at all.
  struct Case {
    AccountBackend mode;
    std::uint32_t ldap_at_start;
    std::uint32_t ldap_now;
    const char* title;
  } const cases[] = {
      {AccountBackend::kAccountDb, 1, 1, "ORVEL Mail Control (Soft Account) (Local)"},
      {AccountBackend::kSystem, 0, 0, "ORVEL Mail Control (Windows Account) (Local)"},
      {AccountBackend::kSystem, 1, 1, "ORVEL Mail Control(LDAP Account) (Local)"},
      {AccountBackend::kSystem, 0, 1, "ORVEL Mail Control (Windows Account) (Local)"},
      {AccountBackend::kSystem, 1, 0, "ORVEL Mail Control (Windows Account) (Local)"},
  };
  for (const Case& c : cases) {
    state_.account_mode = c.mode;
    state_.ldap_at_start = c.ldap_at_start;
    settings_.SetRegDword(kZebKey, "LDAP", c.ldap_now);
    EXPECT_EQ(SheetTitle(context_), c.title);
  }
}

TEST_F(ControlPanelTest, DirectorySourceTakesCramMd5OutOfTheReceiversOffer) {
  InstallAll();
  // What counts is LDAP as it was at the start: the last row keeps its text although LDAP is now 1
  // for every row. "CRAM-MD5" alone becomes "NO" rather than an empty text, and the longer offers
  // lose just their last word.
  struct Case {
    const char* stored;
    std::uint32_t ldap_at_start;
    const char* after;
  } const cases[] = {
      {"CRAM-MD5", 1, "NO"},
      {"PLAIN CRAM-MD5", 1, "PLAIN"},
      {"LOGIN CRAM-MD5", 1, "LOGIN"},
      {"PLAIN LOGIN CRAM-MD5", 1, "PLAIN LOGIN"},
      {"login cram-md5", 1, "login cram-md5"},  // exact texts only
      {"CRAM-MD5 LOGIN", 1, "CRAM-MD5 LOGIN"},
      {"LOGIN CRAM-MD5", 0, "LOGIN CRAM-MD5"},  // LDAP switched on after the start
  };
  settings_.SetRegDword(kZebKey, "LDAP", 1);
  for (const Case& c : cases) {
    settings_.SetRegString(kRs, "SMTPAUTHMode", c.stored);
    state_.ldap_at_start = c.ldap_at_start;
    // Loading the sheet's values is not a pure read: the shortened offer is returned and also
    // written back to the registry, so both are checked.
    EXPECT_EQ(LoadSheetValues(context_, "").smtp_auth_mode, c.after) << c.stored;
    EXPECT_EQ(Text(kRs, "SMTPAUTHMode"), c.after) << c.stored;
  }
}

TEST_F(ControlPanelTest, OperationPasswordGuardsADomainsData) {
  // This is a different key from kSecur: the operation passwords are kept under the ORVEL branch,
  // the system password under the TRALM branch.
  settings_.CreateRegKey("SOFTWARE\\ORVEL\\ZEB\\Secur");
  const common::DomainStore store(settings_);
  ASSERT_EQ(store.WriteOperationPassword("example.test", "op1"), common::StoreStatus::kOk);
  ASSERT_EQ(store.WriteOperationPassword("CON", "dev"), common::StoreStatus::kOk);
  // A password is asked for only when the switch is on, a domain is named and a password is stored
  // for that domain; otherwise access is allowed without a prompt. An expected empty list shows
  // that nobody was asked. The comparison is exact, so "OP1" does not open what "op1" protects. A
  // domain called "CON" is handled like the others.
  struct Case {
    std::uint32_t op_password;
    const char* domain;
    std::optional<std::string> entry;
    bool allowed;
    std::vector<std::string> seen;
  } const cases[] = {
      {0, "example.test", {}, true, {}},
      {1, "", {}, true, {}},
      {1, "other.test", {}, true, {}},  // no password stored for it
      {1, "example.test", "op1", true, {"password: Confirming of Operation Password -> op1"}},
      {1,
       "example.test",
       "OP1",
       false,
       {"password: Confirming of Operation Password -> OP1", "message: Illegal password."}},
      {1,
       "example.test",
       std::nullopt,
       false,
       {"password: Confirming of Operation Password -> cancel", "message: Enter a password."}},
      {1, "CON", "dev", true, {"password: Confirming of Operation Password -> dev"}},
  };
  for (const Case& c : cases) {
    settings_.SetRegDword("SOFTWARE\\ORVEL\\ZEB\\Secur", "OpPassword", c.op_password);
    ScriptedUi ui;
    ui.passwords = {c.entry};
    EXPECT_EQ(CheckOperationPassword(context_, ui, c.domain), c.allowed) << c.domain;
    EXPECT_EQ(ui.seen, c.seen) << c.domain;
  }
}

// Services page -----------------------------------------------------------

TEST_F(ControlPanelTest, ServiceRowsInstallStartStopAndRemoveThroughTheServiceManager) {
  const SheetValues values = LoadSheetValues(context_, "");
  ServicesPage page(context_, values);
  ScriptedUi ui;
  // This handler stays registered for the whole test, so it also answers when the delivery agent
  // is installed near the end. Choice 0 with a name makes the service run under that account.
  ui.OnDialog<ServiceAccountDialog>("ServiceAccount", [](ServiceAccountDialog& d) {
    d.data.choice = 0;
    d.data.account = "mailadmin";
    return true;
  });
  // The handler captures this variable by reference, so assigning it later changes how the same
  // dialog is answered the next time.
  std::optional<std::uint32_t> message_id;  // nullopt: Cancel
  ui.OnDialog<MessageIdDialog>("MessageId", [&](MessageIdDialog& d) {
    EXPECT_EQ(d.data.message_id, 0u);
    if (!message_id) return false;
    d.data.message_id = *message_id;
    return true;
  });
  // Refreshing first makes the button states follow the service manager at the moment of the call,
  // not at the last repaint.
  auto states = [&] {
    page.RefreshRows();
    return page.States();
  };

  // Not installed: "Add" installs it and leaves it stopped.
  EXPECT_EQ(*states()["start_0"].label, "Add");
  EXPECT_FALSE(*states()["details_0"].enabled);
  page.OnStart(ui, 0);
  EXPECT_EQ(ui.seen, (std::vector<std::string>{"dialog: ServiceAccount -> ok",
                                               "message: Service was inserted.(" + Path("orvlrs") + ")"}));
  EXPECT_EQ(page.row_state(0), RowState::kStopped);
  platform::ServiceConfig config;
  ASSERT_TRUE(platform::QueryServiceConfig("ORVLRS", &config));
  EXPECT_EQ(config.account, "mailadmin");
  auto s = states();
  EXPECT_EQ(*s["start_0"].label, "Start");
  EXPECT_TRUE(*s["start_0"].enabled && *s["remove_0"].enabled && *s["details_0"].enabled);
  EXPECT_FALSE(*s["stop_0"].enabled);

  // First start of the receiver: the message-number warning; Cancel starts
  // nothing and writes nothing.
  ui.seen.clear();
  page.OnStart(ui, 0);
  EXPECT_EQ(ui.seen, std::vector<std::string>{"dialog: MessageId -> cancel"});
  EXPECT_EQ(page.row_state(0), RowState::kStopped);
  // 999 is the fallback, so Cancel has left the number absent. The next start therefore asks
  // again.
  EXPECT_EQ(Dword(kZebKey, "LastMsgId"), 999u);
  message_id = 0;
  ui.seen.clear();
  page.OnStart(ui, 0);
  EXPECT_EQ(ui.seen, (std::vector<std::string>{"dialog: MessageId -> ok", "message: Service started."}));
  // The 0 accepted in the dialog is stored, and only then is the service started. The absent value
  // from before has become a real one.
  EXPECT_EQ(Dword(kZebKey, "LastMsgId"), 0u);
  EXPECT_EQ(page.row_state(0), RowState::kRunning);
  s = states();
  EXPECT_FALSE(*s["start_0"].enabled || *s["remove_0"].enabled);
  EXPECT_TRUE(*s["stop_0"].enabled);

  ui.seen.clear();
  page.OnStop(ui, 0);
  EXPECT_EQ(ui.seen, std::vector<std::string>{"message: Service was stopped."});
  EXPECT_EQ(page.row_state(0), RowState::kStopped);

  // A set message number starts without the warning.
  settings_.SetRegDword(kZebKey, "LastMsgId", 41);
  ui.seen.clear();
  page.OnStart(ui, 0);
  EXPECT_EQ(ui.seen, std::vector<std::string>{"message: Service started."});

  // Removing a running service stops it, waits for its end, and deletes it
  // with its event source.
  const std::string event_source = std::string(kEventSourceKeyPrefix) + "ORVLRS";
  // The test makes this key itself, so that its absence after the removal proves that it was
  // deleted and not merely never there.
  settings_.CreateRegKey(event_source);
  ui.seen.clear();
  page.OnRemove(ui, 0);
  EXPECT_EQ(ui.seen, (std::vector<std::string>{"progress: ORVLRS: Stopping ORVLRS.",
                                               "message: Incorporated Service deleted."}));
  EXPECT_FALSE(platform::OpenService("ORVLRS"));
  EXPECT_FALSE(settings_.KeyExists(event_source));
  EXPECT_EQ(page.row_state(0), RowState::kMissing);

  // On a row without a service both buttons only report that. The two messages differ because
  // removing and stopping check for the missing service separately.
  ui.seen.clear();
  page.OnRemove(ui, 0);
  page.OnStop(ui, 0);
  EXPECT_EQ(ui.seen, (std::vector<std::string>{
                         "message: It wasn't possible to delete\nbecause service wasn't incorporated.",
                         "message: Service isn't inserted."}));

  // The delivery agent starts without the message-number warning.
  page.OnStart(ui, 1);
  // The first call installed the agent, as its row was missing; the second one starts it. Clearing
  // the list between them leaves only the start to compare. The service is still running when the
  // test ends, and the fixture's destructor stops it.
  ui.seen.clear();
  page.OnStart(ui, 1);
  EXPECT_EQ(ui.seen, std::vector<std::string>{"message: Service started."});
  EXPECT_EQ(page.row_state(1), RowState::kRunning);
}

TEST_F(ControlPanelTest, ServicePageApplyWritesItsValuesAndOnlyAvailableOnes) {
  InstallAll();
  const SheetValues values = LoadSheetValues(context_, "");
  ServicesPage page(context_, values);
  EXPECT_EQ(page.data.ports, (std::array<std::uint32_t, 4>{25, 25, 110, 143}));
  // Changes to the page's data have no effect on the registry until OnApply. The four ports are in
  // row order: receiver, delivery agent, POP3, IMAP4.
  page.data.auth_mode = "PLAIN LOGIN";
  page.data.auth_only = 2;
  page.data.vrfy = false;
  page.data.ports = {2525, 26, 1110, 1143};
  page.data.exclusive_apop = true;
  page.data.multi_thread = false;
  page.data.max_thread = 0;  // unavailable: neither checked nor written
  EXPECT_TRUE(Ok(page.data.Validate(texts_, texts_)));
  page.OnApply();
  EXPECT_EQ(Text(kRs, "SMTPAUTHMode"), "PLAIN LOGIN");
  EXPECT_EQ(Dword(kRs, "SMTPAUTHOnly"), 2u);
  EXPECT_EQ(Dword(kZebKey, "Vrfy"), 0u);
  // Port numbers are stored in the service's Parameters subkey, while the authentication values
  // are stored in the service key itself.
  EXPECT_EQ(Dword(std::string(kRs) + "\\Parameters", "PortNo"), 2525u);
  EXPECT_EQ(Dword("SYSTEM\\CurrentControlSet\\Services\\ORVLIMAP4S\\Parameters", "PortNo"), 1143u);
  EXPECT_EQ(Dword("SYSTEM\\CurrentControlSet\\Services\\ORVLPOP3S\\Parameters", "ExclusiveAPOP"), 1u);
  EXPECT_EQ(Dword(kDs, "ThreadType"), 0u);
  // 999 shows that MaxThread was left out. Writing the unavailable 0 would have stored a number
  // that Validate refuses as soon as threads are switched on.
  EXPECT_EQ(Dword(kDs, "MaxThread"), 999u);

  page.data.multi_thread = true;
  const gui::Texts frame(std::span<const gui::StringEntry>(), gui::Language::kEnglish);
  // With threads switched on the limit is checked: 0 and 201 lie just outside the range and 200 is
  // still accepted. The error names the control, so the caller can tell which field was refused.
  for (std::uint32_t refused : {0u, 201u}) {
    page.data.max_thread = refused;
    const auto error = page.data.Validate(texts_, frame);
    ASSERT_FALSE(Ok(error)) << refused;
    EXPECT_EQ(error->control, "max_thread");
  }
  page.data.max_thread = 200;
  EXPECT_TRUE(Ok(page.data.Validate(texts_, frame)));
  EXPECT_TRUE(*page.data.Enable().at("max_thread").enabled);
}

// Service details -----------------------------------------------------------

TEST(ListenValue, EntriesSplitAtTheFirstBlankAndStopAtTheFirstEmptyOne) {
  std::vector<std::string> addresses, ports;
  SplitListenValue(std::string("1.2.3.4\0*.*.*.* 465*\0::1 2525 x\0\0later 1\0", 42), "25", addresses, ports);
  EXPECT_EQ(addresses, (std::vector<std::string>{"1.2.3.4", "*.*.*.*", "::1"}));
  EXPECT_EQ(ports, (std::vector<std::string>{"25", "465*", "2525 x"}));
  // Each entry ends in a zero byte and one more closes the list: 11 + 9 + 1 = 21 bytes. An empty
  // list is that closing byte alone.
  EXPECT_EQ(ListenValue({"1.2.3.4", "::1"}, {"25", "2525"}), std::string("1.2.3.4 25\0::1 2525\0\0", 21));
  EXPECT_EQ(ListenValue({}, {}), std::string(1, '\0'));
}

TEST(ListenValue, EntriesAreCheckedAsTheServicesReadThem) {
  // A refusal of 0 means accepted; otherwise it is the number of the message to show. Ports run
  // from 1 to 65535 and may end in "*", as in "465*", but the star needs a number before it.
  struct Case {
    const char* address;
    const char* port;
    int refusal;
  } const cases[] = {
      {"127.0.0.1", "25", 0},
      {"mail.example.test", "587", 0},
      {"*.*.*.*", "465*", 0},
      {"*", "25", kMsgBadListenAddress},  // no "." and no ":": the services skip it
      {"::1", "143", 0},
      {"fe80::1", "65535", 0},
      {"::zz", "143", kMsgBadListenAddress},  // would listen on every address
      {"localhost", "25", kMsgBadListenAddress},
      {"1.2.3.4 5", "25", kMsgBadListenAddress},
      {"a..b/c", "25", kMsgBadListenAddress},
      {"1.2*.3.4", "25", kMsgBadListenAddress},
      {"127.0.0.1", "0", kMsgBadListenPort},
      {"127.0.0.1", "65536", kMsgBadListenPort},
      {"127.0.0.1", "25x", kMsgBadListenPort},
      {"127.0.0.1", "*", kMsgBadListenPort},
      {"127.0.0.1", "", kMsgBadListenPort},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckListenEntry(c.address, c.port, 40), c.refusal) << c.address << " " << c.port;
  }
  // The last argument limits the address length, and the limit itself is allowed: 36 letters and
  // ".com" make 40 and pass, one letter more makes 41 and is refused.
  EXPECT_EQ(CheckListenEntry(std::string(36, 'a') + ".com", "25", 40), 0);
  EXPECT_EQ(CheckListenEntry(std::string(37, 'a') + ".com", "25", 40), kMsgBadListenAddress);
}

TEST_F(ControlPanelTest, ListenDetailsEditTheListAndWriteOnlyOnOk) {
  InstallAll();
  // Both services get the same entry without a port, so each dialog has to supply its own default:
  // 110 for POP3 and 25 for SMTP.
  platform::RegWriteString(kRs, "ListenIP", std::string("10.0.0.1\0", 9), REG_MULTI_SZ);
  platform::RegWriteString("SYSTEM\\CurrentControlSet\\Services\\ORVLPOP3S", "ListenIP",
                           std::string("10.0.0.1\0", 9), REG_MULTI_SZ);
  ListenDetailsDialog pop3(context_, ListenService::kPop3);
  EXPECT_EQ(pop3.data.ports, std::vector<std::string>{"110"});

  ListenDetailsDialog smtp(context_, ListenService::kSmtp);
  EXPECT_EQ(smtp.data.addresses, std::vector<std::string>{"10.0.0.1"});
  EXPECT_EQ(smtp.data.ports, std::vector<std::string>{"25"});
  ScriptedUi ui;
  smtp.data.address_edit = "";  // an empty address adds nothing
  smtp.data.port_edit = "26";
  smtp.Add(ui);
  EXPECT_EQ(smtp.data.addresses.size(), 1u);
  smtp.data.address_edit = "127.0.0.1";
  smtp.data.port_edit = "";  // the default port
  smtp.Add(ui);
  smtp.data.address_edit = "localhost";
  smtp.data.port_edit = "25";
  smtp.Add(ui);  // refused, kept in the fields
  // One message after three calls: the empty address and the accepted entry were both silent. The
  // refused text stays in the fields to be corrected, while an accepted entry with no port is
  // listed with "25".
  EXPECT_EQ(ui.seen.size(), 1u);
  EXPECT_EQ(smtp.data.address_edit, "localhost");
  EXPECT_EQ(smtp.data.ports, (std::vector<std::string>{"25", "25"}));

  // Delete takes the selected entry back into the fields.
  smtp.data.address_selection = -1;
  // A selection in either list is enough to pick the entry. Addresses and ports are parallel
  // lists, so Delete must take the same index out of both; otherwise the remaining ports would
  // belong to the wrong addresses.
  smtp.data.port_selection = 0;
  smtp.Delete();
  EXPECT_EQ(smtp.data.address_edit, "10.0.0.1");
  EXPECT_EQ(smtp.data.port_edit, "25");
  EXPECT_EQ(smtp.data.addresses, std::vector<std::string>{"127.0.0.1"});

  // Each row's "Details" opens its dialog; closed without OK after edits,
  // none writes anything.
  const SheetValues values = LoadSheetValues(context_, "");
  ServicesPage page(context_, values);
  ScriptedUi cancel;
  // The handler really changes the data before it cancels. Without these edits an accidental write
  // could store the same values again and go unnoticed.
  auto edit_then_cancel = [](ListenDetailsDialog& d) {
    d.data.addresses.clear();
    d.data.ports.clear();
    d.data.listen_mode = 1;
    return false;
  };
  for (const char* name : {"SmtpDetails", "Pop3Details", "Imap4Details"}) {
    cancel.OnDialog<ListenDetailsDialog>(name, edit_then_cancel);
  }
  cancel.OnDialog<DeliveryDetailsDialog>("DeliveryDetails", [](DeliveryDetailsDialog& d) {
    d.data.esmtp = true;
    return false;
  });
  // The snapshot is taken after LoadSheetValues, which can itself write to the store. Taken
  // earlier, it would differ even if no dialog wrote anything.
  const auto before = StoreFiles(scratch_.path());
  for (std::size_t row = 0; row < kServiceRows; ++row) page.OnDetails(cancel, row);
  EXPECT_EQ(cancel.seen,
            (std::vector<std::string>{"dialog: SmtpDetails -> cancel", "dialog: DeliveryDetails -> cancel",
                                      "dialog: Pop3Details -> cancel", "dialog: Imap4Details -> cancel"}));
  EXPECT_EQ(StoreFiles(scratch_.path()), before);

  smtp.data.listen_mode = 1;
  smtp.data.accept_limit = 30;
  smtp.data.from_sec_level = 2;
  ASSERT_TRUE(Ok(smtp.OnOK()));
  EXPECT_EQ(platform::RegReadMultiString(kRs, "ListenIP"), std::vector<std::string>{"127.0.0.1 25"});
  EXPECT_EQ(Dword(kRs, "ListenMode"), 1u);
  EXPECT_EQ(Dword(kRs, "AcceptLimit"), 30u);
  EXPECT_EQ(Dword(kRs, "FROMSecLevel"), 2u);

  // The only entry deleted: an empty list.
  ListenDetailsDialog again(context_, ListenService::kSmtp);
  again.data.address_selection = 0;
  again.Delete();
  // Delete has put the entry back into the edit fields, but OK stores only the list. Text waiting
  // in the fields is not added by itself.
  ASSERT_TRUE(Ok(again.OnOK()));
  EXPECT_EQ(platform::RegReadMultiString(kRs, "ListenIP"), std::vector<std::string>{});
}

TEST_F(ControlPanelTest, ListenListFitsWhatTheServicesReadBack) {
  InstallAll();
  ListenDetailsDialog imap4(context_, ListenService::kImap4);
  ScriptedUi ui;
  // Every entry takes its text plus a zero byte: 14 bytes for the first ten and 15 for those
  // after. 68 entries with the closing byte make 140 + 870 + 1 = 1011 bytes, and one more would
  // make 1026, so the list fills up well before 100 attempts. The loop stops at the first message.
  for (int i = 0; i < 100 && ui.seen.empty(); ++i) {
    imap4.data.address_edit = "10.0.0." + std::to_string(i);
    imap4.data.port_edit = "1143";
    imap4.Add(ui);
  }
  ASSERT_EQ(ui.seen,
            std::vector<std::string>{"message: The list is full: all entries together must fit in 1024 "
                                     "bytes."});
  EXPECT_LE(ListenValue(imap4.data.addresses, imap4.data.ports).size(), kListenValueLimit);

  // An entry stored by someone else that the services would skip keeps the
  // dialog open at OK, and nothing is written.
  platform::RegWriteString(kRs, "ListenIP", std::string("localhost 25\0", 13), REG_MULTI_SZ);
  ListenDetailsDialog smtp(context_, ListenService::kSmtp);
  // A valid change is made beside the bad entry, so the snapshot also shows that no other field is
  // written before the list has been checked.
  smtp.data.accept_limit = 5;
  const auto before = StoreFiles(scratch_.path());
  EXPECT_FALSE(Ok(smtp.OnOK()));
  EXPECT_EQ(StoreFiles(scratch_.path()), before);
}

TEST_F(ControlPanelTest, DeliveryDetailsRetryFieldsAndAuthenticationAvailability) {
  InstallAll();
  LoadSheetValues(context_, "");  // the start-up makes the Parameters keys
  settings_.SetRegDword(kDs, "SendMaxRetryTime", 8);
  DeliveryDetailsDialog dialog(context_);
  EXPECT_EQ(dialog.data.no_response_hours, 24u);  // three times the abnormal-stop period
  EXPECT_FALSE(dialog.data.with_retry_interval);  // RetryRule 1
  EXPECT_FALSE(*dialog.Enable().at("auth_id").enabled);

  ScriptedUi ui;
  // Leaving a field returns true when its value had to be corrected. The value then becomes 1 and
  // a message is shown; a good value returns false and stays silent.
  dialog.data.abnormal_stop_hours = 0;
  EXPECT_TRUE(dialog.OnLeaveRetryField(ui, "abnormal_stop_hours"));
  EXPECT_EQ(dialog.data.abnormal_stop_hours, 1u);
  // This is 2147483648, one more than the largest signed 32-bit number. It is reported with the
  // same text as a 0, which is why the two expected messages are equal.
  dialog.data.refusal_retries = 0x80000000u;  // beyond a positive 32-bit number
  EXPECT_TRUE(dialog.OnLeaveRetryField(ui, "refusal_retries"));
  EXPECT_FALSE(dialog.OnLeaveRetryField(ui, "no_response_hours"));
  EXPECT_EQ(ui.seen, std::vector<std::string>(2, "message: Invalid value '0'"));

  // OK with a 0 left in a field (Enter pressed in it): refused, nothing written.
  dialog.data.no_response_hours = 0;
  const auto before = StoreFiles(scratch_.path());
  // OnOK repeats the check made on leaving a field, as Enter can confirm the dialog without
  // leaving it. The value is corrected to 1 but the dialog stays open, so the user sees the new
  // number before it is stored.
  EXPECT_FALSE(Ok(dialog.OnOK(ui)));
  EXPECT_EQ(dialog.data.no_response_hours, 1u);
  EXPECT_EQ(StoreFiles(scratch_.path()), before);

  // ESMTP off: the authentication fields are not written.
  dialog.data.auth_mode = "PLAIN";
  dialog.data.auth_id = "relay";
  dialog.data.auth_password = "pw";
  dialog.data.with_retry_interval = true;
  ASSERT_TRUE(Ok(dialog.OnOK(ui)));
  // The fields were filled in, yet nothing was stored for them while ESMTP was off. RetryRule runs
  // opposite to the checkbox: with the interval chosen it is 0, without it 1. SendMaxRetryTime is
  // the 1 corrected earlier, no longer the 8 from the start.
  EXPECT_EQ(Text(kDs, "SMTPAUTHId"), "<missing>");
  EXPECT_EQ(Dword(kDs, "RetryRule"), 0u);
  EXPECT_EQ(Dword(kDs, "SendMaxRetryTime"), 1u);
  EXPECT_EQ(Dword(std::string(kDs) + "\\Parameters", "Timeout"), 120u);
  EXPECT_EQ(Dword(kDs, "MXCashLiveTime"), 864000u);

  // The same dialog is confirmed a second time. The authentication entries were kept in its data
  // while they were unavailable, so switching ESMTP on is enough to have them written.
  dialog.data.esmtp = true;
  EXPECT_TRUE(*dialog.Enable().at("auth_password").enabled);
  ASSERT_TRUE(Ok(dialog.OnOK(ui)));
  EXPECT_EQ(Text(kDs, "SMTPAUTHMode"), "PLAIN");
  EXPECT_EQ(Text(kDs, "SMTPAUTHId"), "relay");
  EXPECT_EQ(Text(kDs, "SMTPAUTHPass"), "pw");
  EXPECT_EQ(Dword(kDs, "ESMTP"), 1u);
}

// Received: template ---------------------------------------------------------

TEST_F(ControlPanelTest, ReceivedHeaderIsMadeOnceThenOnlyOpened) {
  ScriptedUi ui;
  // The template lies beside the receiver's program, so its folder comes from the service's
  // program path. Before the installation there is none, and the call ends with a message and
  // launches nothing.
  EditReceivedHeader(context_, ui);  // the receiver has no program path yet
  EXPECT_EQ(ui.seen,
            std::vector<std::string>{"message: The folder of the SMTP Receiver is not known: its service "
                                     "has no program path."});

  InstallAll();
  const fs::path file = fs::path(program_folder_) / "header.dat";
  ::setenv("VISUAL", "true", 1);
  ui.seen.clear();
  EditReceivedHeader(context_, ui);
  // VISUAL names the editor. It is looked up in PATH, so the launch line holds the full path of
  // the program followed by the file.
  EXPECT_EQ(ui.seen,
            std::vector<std::string>{"launch: " + platform::FindProgramInPath("true") + " " + file.string()});
  // Binary mode keeps the CRLF line ends, which are part of the text compared here.
  std::ifstream in(file, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(text, DefaultReceivedHeader(gui::Language::kEnglish));
  EXPECT_TRUE(
      text.starts_with("' To edit \"Received:\" header, preserve this file in the file "
                       "name, \"header.dat\".\r\n"));
  EXPECT_TRUE(
      text.ends_with("Received: from &HELO (unverified [&ORIGIN-IP]) by &MTA-NAME\r\n"
                     "\t(&SOFT-NAME &SOFT-VER) with ESMTP id <&MSG-ID@&MTA-NAME>\r\n"
                     "\t&PER{for <&RECIPIENT>}; &DATETIME\r\n"));

  // An existing file is opened as it is.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "Received: mine\r\n";
  // The file now holds text that differs from the default, so writing the template again would be
  // noticed. Only the first call may create the file; after that it belongs to the user.
  EditReceivedHeader(context_, ui);
  std::ifstream again(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "Received: mine\r\n");
  ::unsetenv("VISUAL");
}

TEST(ReceivedHeader, JapaneseBlockIsWrittenInShiftJis) {
  const std::string text = DefaultReceivedHeader(gui::Language::kJapanese);
  // "ください。" in Shift-JIS, and a line of the common part.
  EXPECT_NE(text.find("' \x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42\r\n"), std::string::npos);
  // The bytes of the common part are plain ASCII and can be searched for directly; only the
  // Japanese words above need escapes. The English introduction must not appear as well.
  EXPECT_NE(text.find("'Received: from &HELO &SND{(unverified [&ORIGIN-IP]) }by &MTA-NAME\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("' To edit"), std::string::npos);
}

// Account source ---------------------------------------------------------------

TEST_F(ControlPanelTest, AccountSourceIsWrittenOnlyWhenChosen) {
  // In `written`, "-" means that the value must be absent. A directory is stored as UserManager 1
  // with LDAP 1, so UserManager alone does not tell it from system accounts. A cancelled dialog
  // must leave all four values absent, or the next start would take the source as chosen.
  struct Case {
    std::uint32_t ldap_at_start;
    std::uint32_t preset;                 // what the dialog shows first
    std::optional<std::uint32_t> choice;  // nullopt: cancelled
    std::string text;
    std::map<std::string, std::string> written;  // value -> text or number
  } const cases[] = {
      {0,
       admin::kChooseSystemAccounts,
       admin::kChooseOwnDatabase,
       "/srv/db/",
       {{"UserManager", "0"}, {"LDAP", "0"}, {"Membership", "/srv/db/"}, {"MailGroup", "-"}}},
      {1,
       admin::kChooseOwnDatabase,
       admin::kChooseDirectory,
       "ldap.example.test",
       {{"UserManager", "1"}, {"LDAP", "1"}, {"Membership", "ldap.example.test"}, {"MailGroup", "ZEBUsers"}}},
      {0,
       admin::kChooseSystemAccounts,
       std::nullopt,
       "",
       {{"UserManager", "-"}, {"LDAP", "-"}, {"Membership", "-"}, {"MailGroup", "-"}}},
  };
  for (const Case& c : cases) {
    test::ScratchRoot root;  // a fresh installation per case
    common::AdminSettings settings(common::AdminSettingsOptions{}, 0, (root.path() / "s/").string());
    settings.CreateRegKey(kZebKey);
    ControlState state = StateFromArguments({}, program_folder_);
    state.ldap_at_start = c.ldap_at_start;
    // The case has its own settings and state; only the texts come from the fixture. Using
    // context_ here would carry one case's choice over to the next.
    ControlContext context{settings, texts_, state};
    ScriptedUi ui;
    ui.OnDialog<admin::AccountModeDialog>("AccountMode", [&](admin::AccountModeDialog& d) {
      EXPECT_EQ(d.data.selection, c.preset);
      // The directory choice is offered only when LDAP was set at the start. That value also
      // decides the preset: own database with LDAP, system accounts without.
      EXPECT_EQ(*d.Enable().at("choice_2").shown, c.ldap_at_start != 0);
      if (!c.choice) return false;
      d.OnSelect(*c.choice);
      d.data.text = c.text;
      return Ok(d.OnOK());
    });
    SetupAccountMode(context, ui);
    for (const auto& [name, expected] : c.written) {
      // The two numbers are only ever 0 or 1 here, so the fallback 7 marks an absent value and is
      // turned into "-". This lets numbers and texts share one table.
      const std::string value = name == "UserManager" || name == "LDAP"
                                    ? (settings.GetRegDword(kZebKey, name, 7) == 7
                                           ? "-"
                                           : std::to_string(settings.GetRegDword(kZebKey, name, 7)))
                                    : settings.GetRegString(kZebKey, name, "-");
      EXPECT_EQ(value, expected) << name << " after " << c.text;
    }
    // A second start shows nothing and writes nothing.
    if (c.choice) {
      // No dialog handler is registered and the list must stay empty: the stored choice alone
      // keeps the dialog from opening again.
      ScriptedUi later;
      const auto before = StoreFiles(root.path());
      SetupAccountMode(context, later);
      EXPECT_TRUE(later.seen.empty());
      EXPECT_EQ(StoreFiles(root.path()), before);
    }
  }
}

TEST_F(ControlPanelTest, LdapDetailsAreWrittenWithTheChoiceAndNeverOnCancel) {
  state_.ldap_at_start = 1;
  for (const bool choose : {false, true}) {
    test::ScratchRoot root;
    common::AdminSettings settings(common::AdminSettingsOptions{}, 0, (root.path() / "s/").string());
    settings.CreateRegKey(kZebKey);
    ControlContext context{settings, texts_, state_};
    ScriptedUi ui;
    // The details start with a default filter and port 389, the standard LDAP port. The handler
    // changes the port to 636, so a stored 636 can only come from this dialog.
    ui.OnDialog<admin::LdapDetailsDialog>("LdapDetails", [](admin::LdapDetailsDialog& d) {
      EXPECT_EQ(d.data.filter,
                "(&(objectCategory=person)(objectClass=user)(memberof=cn=zebusers,cn=users,"
                "dc=example,dc=com))");
      EXPECT_EQ(d.data.port, 389u);
      d.data.server = "ldap.example.test";
      d.data.mail_group = "mailers";
      d.data.port = 636;
      d.data.admin_password = "secret";
      return true;
    });
    ui.OnDialog<admin::AccountModeDialog>("AccountMode", [&](admin::AccountModeDialog& d) {
      // The details dialog opens from inside the AccountMode handler, through the same Ui, so both
      // handlers have to be registered before SetupAccountMode is called.
      d.OnSelect(admin::kChooseDirectory);
      d.OnDetail(ui);
      // The fields follow the details at once ...
      EXPECT_EQ(d.data.text, "ldap.example.test");
      EXPECT_EQ(d.data.group, "mailers");
      // ... but nothing is stored before the choice is.
      EXPECT_EQ(settings.GetRegDword(kZebKey, "LDAPPort", 0), 0u);
      // When `choose` is false, OnOK is not called at all. The details were confirmed with OK by
      // then, so this checks that cancelling the outer dialog drops them too.
      return choose && Ok(d.OnOK());
    });
    SetupAccountMode(context, ui);
    // The fallbacks 0, "-" and 9 are the expected results of the cancelled round, as they show
    // that nothing was stored. In the other round all the details arrive together with the LDAP
    // switch.
    EXPECT_EQ(settings.GetRegDword(kZebKey, "LDAPPort", 0), choose ? 636u : 0u);
    EXPECT_EQ(settings.GetRegString(kZebKey, "LDAPAdminPW", "-"), choose ? "secret" : "-");
    EXPECT_EQ(settings.GetRegString(kZebKey, "MailGroup", "-"), choose ? "mailers" : "-");
    EXPECT_EQ(settings.GetRegDword(kZebKey, "LDAP", 9), choose ? 1u : 9u);
  }
}

TEST_F(ControlPanelTest, SystemAccountsCreateTheChosenMailGroup) {
  ScriptedUi ui;
  ui.OnDialog<admin::AccountModeDialog>("AccountMode", [](admin::AccountModeDialog& d) {
    EXPECT_EQ(d.data.group, "ZEBUsers");
    EXPECT_FALSE(d.data.groups.empty());  // this machine's groups
    // These names are refused before any group is created: an empty one, one with path characters,
    // one that a command could read as an option, and one with a blank. The dialog stays usable,
    // so a good name can follow in the same handler.
    for (const char* refused : {"", "../x", "-x", "a b"}) {
      d.data.group = refused;
      EXPECT_FALSE(Ok(d.OnOK())) << refused;
    }
    // The process number keeps test runs at the same time from choosing the same group. With at
    // most five digits the name has no more than 12 characters.
    d.data.group = "orvtest" + std::to_string(::getpid() % 100000);
    return Ok(d.OnOK());
  });
  // The skip must come before SetupAccountMode, which would create the group. The handler runs
  // only from that call, so without root its checks are skipped as well.
  if (::geteuid() != 0) GTEST_SKIP() << "creates a group of this machine (needs root)";
  SetupAccountMode(context_, ui);
  const std::string group = Text(kZebKey, "MailGroup");
  EXPECT_EQ(Dword(kZebKey, "UserManager"), 1u);
  EXPECT_EQ(Dword(kZebKey, "LDAP"), 0u);
  // A result of 0 is what the test expects for a group that exists.
  EXPECT_EQ(platform::SystemGroupExists(group), 0) << group;
  // The running state is updated along with the registry, so the rest of the run can use the new
  // group and mode without reading them again.
  EXPECT_EQ(state_.mail_group, group);
  EXPECT_EQ(state_.account_mode, AccountBackend::kSystem);
  // The group belongs to the machine and not to the scratch root, so it has to be removed here.
  // The checks above use EXPECT, which lets the test get this far even when one of them fails.
  platform::SpawnOptions del;
  del.argv = {"groupdel", group};
  del.search_path = true;
  platform::RunProcess(del);
}

}  // namespace
}  // namespace orvel::control
