// The account list's mailbox commands driven through a scripted Ui on a
// fresh installation root: the mail control dialog and the files beside
// zeb.ctl, the hours of use, the sender permit, the mail filter and
// Explore, with the programs they start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/accounts/domain_store.h"
#include "common/mailbox/mailbox_control.h"
#include "common/mailbox/mailbox_settings.h"
#include "common/mailbox/permit_file.h"
#include "common/mailbox/use_time.h"
#include "common/settings/admin_settings.h"
#include "manager/domain_document.h"
#include "manager/mailbox_command_strings.h"
#include "manager/mailbox_commands.h"
#include "manager/mailbox_dialogs.h"
#include "manager/manager_strings.h"
#include "tests/common/golden.h"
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

// A program that does nothing, made executable in `folder`.
fs::path Program(const fs::path& folder, const char* name) {
  // The fixture makes no "bin" folder of its own before it asks for a program there, so WriteAll
  // is relied on to make missing parent folders.
  const fs::path file = folder / name;
  WriteAll(file, "#!/bin/sh\nexit 0\n");
  // permissions() replaces the whole mode here, so the script ends as 0700 with its execute bit
  // set, whatever mode the write left.
  fs::permissions(file, fs::perms::owner_all);
  return file;
}

// Fixture with one local domain, a.example, and two accounts shown in the document. The settings
// and files lie below a scratch root, and the commands run against a real DomainDocument. Dialog
// answers come from the scripted Ui, whose `seen` list records in order what the user would have
// met: dialogs, messages, questions and launches.
class MailboxCommandsTest : public ::testing::Test {
 protected:
  // The order matters: the settings and the domain are written first, because Start() builds the
  // tree from them. Then the User node is selected, the rows are filled, and the commands are made
  // on the finished document.
  MailboxCommandsTest()
      : settings_(common::AdminSettingsOptions{.lock_mirrored_reads = false}, 0,
                  (scratch_.path() / "spool/").string()),
        texts_(ManagerStrings(), gui::Language::kEnglish),
        context_{settings_, texts_, run_} {
    // The folder ends in "/" because names are appended to it as plain text, as with
    // run_.program_folder + "sluice.so" below.
    run_.program_folder = (scratch_.path() / "prog/").string();
    fs::create_directories(run_.program_folder);
    // The domain's folder; the commands make only a mailbox's last level.
    fs::create_directories(mail_root_ / "fa");
    // The key has to exist before its values are set; the store refuses values under a key that is
    // gone.
    settings_.CreateRegKey(kZebKey);
    // UserManager 0 with LDAP 0 selects the program's own account database, so Start() finds a
    // stored choice and has no need to open the account mode dialog.
    settings_.SetRegDword(kZebKey, "UserManager", 0);
    settings_.SetRegDword(kZebKey, "LDAP", 0);
    settings_.SetRegString(kZebKey, "Membership", (scratch_.path() / "db/").string());
    // The domain's folder is put in front of the user part of this pattern: with folder "fa", the
    // mailbox of taro becomes mail/fa/taro, which is what Box() returns.
    settings_.SetRegString(kZebKey, "MailInBoxDir", mail_root_.string() + "/%USERNAME%");
    const common::DomainStore store(settings_);
    store.AddLocalDomain("a.example");
    common::DomainSettings values;
    values.listen = true;
    values.folder = "fa";
    store.WriteDomainSettings("a.example", values);
    ::setenv("VISUAL", "", 1);
    ::setenv("EDITOR", Program(scratch_.path() / "bin", "edit").c_str(), 1);

    // EDITOR now names the stub, and VISUAL is empty so that it does not win over EDITOR. Both are
    // variables of the whole process and stay set after the test.
    document_ = std::make_unique<DomainDocument>(context_, ui_);
    document_->Start();
    user_node_ = document_->FindNode("a.example", kUserKind);
    // The domain has no operation password, so the selection succeeds without a prompt.
    EXPECT_TRUE(document_->OnSelect(user_node_));
    // The rows are appended by hand, as no account database is written. Their order is used below:
    // row 0 is taro and row 1 is administrator.
    for (const char* name : {"taro", "administrator"}) {
      ViewRow row;
      row.kind = kUserKind;
      row.name = name;
      row.group = "a.example";
      document_->rows().Append(row);
    }
    commands_ = std::make_unique<MailboxCommands>(context_, ui_, *document_);
    // Drops whatever the start recorded, so a test can compare the whole list with its own
    // commands only.
    ui_.seen.clear();
  }

  fs::path Box(std::string_view user = "taro") const { return mail_root_ / "fa" / user; }
  // The record expected when `file` is opened in the text editor: the stub's path, one blank and
  // the file's path.
  std::string Editor(const fs::path& file) const {
    return "launch: " + std::string(::getenv("EDITOR")) + " " + file.string();
  }

  // The mail control dialog answered by `change` (OK when it returns true
  // and the dialog's own check passes).
  void AnswerControl(std::function<bool(MailboxControlDialog&)> change) {
    // The handler runs later, when a command opens the dialog, so `change` is captured by value.
    // When `change` returns false, OnOK is not reached and the dialog counts as cancelled; a
    // refusal by OnOK has the same result.
    ui_.OnDialog<MailboxControlDialog>("MailboxControl", [this, change](MailboxControlDialog& d) {
      return change(d) && !d.OnOK(texts_).has_value();
    });
  }

  // Members are built in this order and the later ones lean on the earlier: mail_root_ and
  // settings_ need the scratch path, and context_ needs settings_, texts_ and run_. Moving one up
  // would use a member before it is built.
  test::ScratchRoot scratch_;
  fs::path mail_root_ = scratch_.path() / "mail";
  common::AdminSettings settings_;
  gui::Texts texts_;
  ManagerSettings run_;
  ManagerContext context_;
  ScriptedUi ui_;
  std::unique_ptr<DomainDocument> document_;
  // Works on *document_, so it is declared after it and destroyed before it.
  std::unique_ptr<MailboxCommands> commands_;
  int user_node_ = -1;
};

// The steps share one mailbox and build on each other: each dialog opens with what the step before
// left in zeb.ctl, so they can not be reordered.
TEST_F(MailboxCommandsTest, MailControlWritesWhatTheDeliveryAgentReadsAndOpensTheTexts) {
  // A new mailbox opens with Enable cleared and the copy kept; OK then
  // writes nothing.
  AnswerControl([](MailboxControlDialog& d) {
    EXPECT_FALSE(d.data.enabled);
    EXPECT_TRUE(d.data.keep_copy);
    EXPECT_EQ(d.data.account, "taro");
    return true;
  });
  commands_->OnMailboxControl(user_node_, {"taro"});
  EXPECT_TRUE(fs::is_directory(Box()));
  // Opening the dialog made the folder, and OK with Enable cleared put no zeb.ctl into it.
  EXPECT_TRUE(fs::is_empty(Box()));

  // A forward with the null sender for reports: the golden file.
  AnswerControl([](MailboxControlDialog& d) {
    d.data.enabled = true;
    d.data.forward_address = "hanako@one.test";
    d.data.report = MailboxControlDialog::kDiscard;
    d.data.discard_attached = d.data.limit_size = true;
    d.data.size = 5000;
    return true;
  });
  commands_->OnMailboxControl(user_node_, {"taro"});
  EXPECT_EQ(ReadAll(Box() / "zeb.ctl"), orvel::testing::GoldenControlFile("forward"));
  // The row's mark follows the control file: 1 for a forward, 2 for a reply, 0 without a file.
  EXPECT_EQ(document_->rows()[0].mail_control, 1);

  // The file opens as written; the reply texts are made empty when missing
  // and opened in the editor, an existing one left as it is.
  WriteAll(Box() / "AUTORPLY.TXT", "I am away.\r\n");
  AnswerControl([](MailboxControlDialog& d) {
    EXPECT_TRUE(d.data.enabled);
    EXPECT_EQ(d.data.mode, 0u);
    EXPECT_EQ(d.data.report, MailboxControlDialog::kDiscard);
    EXPECT_EQ(d.data.size, 5000u);
    // The lower-case name has to find the existing AUTORPLY.TXT whatever its case. A second file
    // beside it would leave two reply texts. For noreply.txt nothing matches, so it is made under
    // the name asked for.
    d.OnEditFile("autorply.txt");
    d.OnEditFile("noreply.txt");
    // Cancel does not undo the edit buttons: the files they made or opened stay.
    return false;
  });
  ui_.seen.clear();
  commands_->OnMailboxControl(user_node_, {"taro"});
  // The launches stand before the dialog's line because they happen while it is still open; its
  // outcome is recorded when it closes.
  EXPECT_EQ(ui_.seen, (std::vector<std::string>{Editor(Box() / "AUTORPLY.TXT"), Editor(Box() / "noreply.txt"),
                                                "dialog: MailboxControl -> cancel"}));
  EXPECT_EQ(ReadAll(Box() / "AUTORPLY.TXT"), "I am away.\r\n");
  EXPECT_EQ(ReadAll(Box() / "noreply.txt"), "");

  // The reply: the golden file; noreply.txt is asked about (kept on No).
  AnswerControl([](MailboxControlDialog& d) {
    d.data.mode = 1;
    d.data.reply_from = "taro@one.test";
    d.data.subject = "Away until Monday";
    d.data.attach_received = d.data.delete_header = d.data.record_addresses = true;
    d.data.keep_copy = false;
    // The module is a quoted file name followed by its options; OnOK checks only that the name
    // part is a plain one.
    d.data.module = "\"sluice.so\" -x";
    return true;
  });
  ui_.seen.clear();
  commands_->OnMailboxControl(user_node_, {"taro"});
  // This is the empty file from the step before. No answer is scripted, the question counts as No,
  // and the file stays.
  EXPECT_EQ(ui_.seen.back(), "question: Save noreply.txt empty? -> no");
  EXPECT_TRUE(fs::exists(Box() / "noreply.txt"));
  common::MailboxControl mc;
  // 1 is the result for a file that was read. The assertion stops the test here otherwise, as mc
  // would hold nothing worth comparing.
  ASSERT_EQ(common::ReadMailboxControl(mc, Box() / "zeb.ctl"), 1);
  EXPECT_EQ(mc.state, common::ControlState::kReply);
  EXPECT_EQ(mc.copyreplies, 0);
  AnswerControl([](MailboxControlDialog& d) {
    // Only this field is changed, so the other values of the golden file must have survived being
    // read from zeb.ctl into the dialog and written again.
    d.data.no_second_reply = true;
    return true;
  });
  commands_->OnMailboxControl(user_node_, {"taro"});
  EXPECT_EQ(ReadAll(Box() / "zeb.ctl"), orvel::testing::GoldenControlFile("reply"));
  EXPECT_EQ(document_->rows()[0].mail_control, 2);

  // Enable cleared: zeb.ctl goes, the texts stay.
  AnswerControl([](MailboxControlDialog& d) {
    d.data.enabled = false;
    return true;
  });
  commands_->OnMailboxControl(user_node_, {"taro"});
  EXPECT_FALSE(fs::exists(Box() / "zeb.ctl"));
  EXPECT_TRUE(fs::exists(Box() / "AUTORPLY.TXT"));
  EXPECT_EQ(document_->rows()[0].mail_control, 0);
}

// A control file that cannot be written (a folder stands in its place):
// the message names it, and the row keeps what the file says.
TEST_F(MailboxCommandsTest, AControlFileThatCannotBeWrittenIsReported) {
  // A folder under the file's name makes the write fail even for root, where taking away write
  // permission would not.
  fs::create_directories(Box() / "zeb.ctl");
  AnswerControl([](MailboxControlDialog& d) {
    d.data.enabled = true;
    d.data.forward_address = "hanako@one.test";
    return true;
  });
  commands_->OnMailboxControl(user_node_, {"taro"});
  EXPECT_EQ(ui_.seen.back(),
            "message [zeb.ctl]: " + (Box() / "zeb.ctl").string() + " could not be written; it is as it was.");
  EXPECT_TRUE(fs::is_directory(Box() / "zeb.ctl"));
  // The dialog was accepted as a forward, which would give 1; the mark stays 0 because nothing was
  // written.
  EXPECT_EQ(document_->rows()[0].mail_control, 0);
}

// Mode 0 is the forward and mode 1 the reply. In the first case the forward is saved with the
// permit unticked and PermitFrom.TXT is removed. A ticked permit keeps it, and the reply keeps it
// even when unticked.
TEST_F(MailboxCommandsTest, PermitFromGoesOnlyWithAForwardWithoutIt) {
  struct Case {
    std::uint32_t mode;
    bool permit;
    bool kept;
  } cases[] = {{0, false, false}, {0, true, true}, {1, false, true}};
  for (const Case& c : cases) {
    // Written anew in each round, since the first case removes it and the dialog is expected to
    // open with the permit ticked because the file is there.
    WriteAll(Box() / "PermitFrom.TXT", "*@one.test\r\n");
    AnswerControl([&c](MailboxControlDialog& d) {
      EXPECT_TRUE(d.data.permit_from);
      d.data.enabled = true;
      d.data.mode = c.mode;
      d.data.permit_from = c.permit;
      d.data.no_second_reply = true;
      return true;
    });
    commands_->OnMailboxControl(user_node_, {"taro"});
    EXPECT_EQ(fs::exists(Box() / "PermitFrom.TXT"), c.kept) << c.mode << c.permit;
  }
}

TEST_F(MailboxCommandsTest, FileValuesKeepTheirMeaningThroughTheDialog) {
  // "ForwardFrom= " is the Discard choice and is written back as a blank;
  // keys that the dialog does not show go.
  WriteAll(Box() / "ZEB.CTL", "[AutoForward]\nForwardTo=x@y.test\nForwardFrom= \nRecordDate=yes\n");
  AnswerControl([](MailboxControlDialog& d) {
    EXPECT_EQ(d.data.report, MailboxControlDialog::kDiscard);
    return true;
  });
  commands_->OnMailboxControl(user_node_, {"taro"});
  // The rewrite goes to the file under its existing name, with CR LF line ends, a lower-case
  // section name and the [Delivery] section added.
  EXPECT_EQ(ReadAll(Box() / "ZEB.CTL"),
            "[autoforward]\r\nForwardTo=x@y.test\r\nForwardFrom= \r\n\r\n[Delivery]\r\nDiscard=no\r\n");
}

TEST_F(MailboxCommandsTest, LineEndsAndModulePathsAreRefused) {
  MailboxControlDialog d;
  d.data.enabled = true;
  // An enabled dialog with empty fields passes, so the refusals that follow come from the one
  // field that was changed. OnOK returns an error, or nothing when it accepts.
  EXPECT_FALSE(d.OnOK(texts_).has_value());
  // Pairs each text field with the name of its control, so one loop can both set the field and
  // check that the error points at it.
  const std::pair<std::string MailboxControlDialog::Data::*, const char*> fields[] = {
      {&MailboxControlDialog::Data::subject, "subject"},
      {&MailboxControlDialog::Data::forward_address, "forward_address"},
      {&MailboxControlDialog::Data::send_to, "send_to"},
      {&MailboxControlDialog::Data::reply_from, "reply_from"},
      {&MailboxControlDialog::Data::reply_to, "reply_to"},
      {&MailboxControlDialog::Data::module, "module"}};
  for (const auto& [field, name] : fields) {
    // The control file holds one key per line, so a line end inside a value would begin a new line
    // there. The last text needs its length of 3; without it the string would end at the NUL and
    // be just "a".
    for (std::string bad : {std::string("Away\r\nBcc: x@y"), std::string("a\nb"), std::string("a\0b", 3)}) {
      MailboxControlDialog refused = d;
      refused.data.*field = bad;
      const auto error = refused.OnOK(texts_);
      ASSERT_TRUE(error.has_value()) << name;
      EXPECT_EQ(error->control, name);
      EXPECT_EQ(error->message, "A line end can not be used here.");
    }
  }
  // Four ways out of the program folder: an absolute path, a parent folder inside quotes with
  // options after it, a backslash as separator, and ".." alone.
  for (const char* module : {"/tmp/evil.so", "\"../x.so\" opt", "sub\\x.so", "\"..\""}) {
    d.data.module = module;
    ASSERT_TRUE(d.OnOK(texts_).has_value()) << module;
    EXPECT_EQ(d.OnOK(texts_)->control, "module");
  }
  d.data.module = "\"sluice.so\" -x";
  EXPECT_FALSE(d.OnOK(texts_).has_value());

  // "Select": only a file directly in the program folder, by its name.
  WriteAll(fs::path(run_.program_folder) / "sluice.so", "");
  WriteAll(scratch_.path() / "other" / "evil.so", "");
  d.program_folder = run_.program_folder;
  // Each OnSelect takes the next file: first the one outside the program folder, then the one
  // inside.
  ui_.files = {scratch_.path() / "other" / "evil.so", run_.program_folder + "sluice.so"};
  d.data.module.clear();
  d.OnSelect(ui_, texts_);
  EXPECT_EQ(d.data.module, "");
  EXPECT_EQ(ui_.seen.back(), "message: The add-in module must be a file of the program folder.");
  d.OnSelect(ui_, texts_);
  // The chosen path is cut to its file name and put in quotes, the form that OnOK accepts.
  EXPECT_EQ(d.data.module, "\"sluice.so\"");
}

TEST_F(MailboxCommandsTest, EnablingRules) {
  MailboxControlDialog d;
  // States() is computed anew on each call, so a change to d.data shows at once. A control for
  // which the rules give no value counts as enabled.
  const auto enabled = [&d](const char* name) { return d.States()[name].enabled.value_or(true); };
  EXPECT_FALSE(enabled("mode_0"));
  EXPECT_TRUE(enabled("permit_from"));  // never disabled by the rules
  d.data.enabled = true;
  d.data.report = MailboxControlDialog::kSendTo;
  EXPECT_TRUE(enabled("send_to"));
  EXPECT_FALSE(enabled("limit_size"));
  EXPECT_FALSE(enabled("edit_from"));
  EXPECT_FALSE(enabled("subject"));
  d.data.discard_attached = d.data.limit_size = d.data.permit_from = true;
  EXPECT_TRUE(enabled("size"));
  EXPECT_TRUE(enabled("edit_from"));
  // Changing the mode swaps the groups: the reply's subject opens and the forward's address
  // closes. delete_header and no_second_reply wait for the ticks made below.
  d.data.mode = 1;
  EXPECT_TRUE(enabled("subject"));
  EXPECT_FALSE(enabled("forward_address"));
  EXPECT_FALSE(enabled("delete_header"));
  EXPECT_FALSE(enabled("no_second_reply"));
  d.data.attach_received = d.data.record_addresses = true;
  EXPECT_TRUE(enabled("delete_header"));
  EXPECT_TRUE(enabled("no_second_reply"));
}

TEST_F(MailboxCommandsTest, PostmasterIsWarnedByExactName) {
  struct Case {
    const char* postmaster;
    const char* account;
    bool warned;
  } cases[] = {{"administrator", "administrator", true},
               {"administrator", "Administrator", false},
               {"administrator@a.example", "administrator", true},
               {"administrator@b.example", "administrator", false},
               {"administrator@a.example", "taro", false}};
  for (const Case& c : cases) {
    // Names compare without regard to case: one account at a time.
    document_->rows().Rename(1, c.account);
    settings_.SetRegString(kZebKey, "PostMaster", c.postmaster);
    ui_.seen.clear();
    commands_->OnMailboxControl(user_node_, {c.account});
    // The warning comes before the dialog, so it is the first record; without it the first record
    // is the dialog itself. No handler is set here, so the dialog is cancelled.
    const bool warned =
        ui_.seen.front() == "message [zeb.ctl]: This account is Postmaster, Auto-transfer is invalid.";
    EXPECT_EQ(warned, c.warned) << c.postmaster << " " << c.account;
    EXPECT_EQ(ui_.seen.back(), "dialog: MailboxControl -> cancel");
  }
}

TEST_F(MailboxCommandsTest, UseTimeWritesTheReceiversFile) {
  // The name of the hours file comes from the receiver's own service key, and the command writes
  // under that name in the mailbox.
  settings_.CreateRegKey("SYSTEM\\CurrentControlSet\\Services\\ORVLRS");
  settings_.SetRegString("SYSTEM\\CurrentControlSet\\Services\\ORVLRS", "UseTimeFile", "hours.dat");
  ui_.OnDialog<UseTimeDialog>("UseTime", [this](UseTimeDialog& d) {
    EXPECT_FALSE(d.data.use_limitation);
    d.data.use_limitation = true;
    // The week runs from 0, Sunday, to 6, Saturday. A ticked day with both times empty is written
    // as its name alone, without a range.
    d.data.week[0] = {true, "08:00", "17:29"};
    d.data.week[6] = {true, "", ""};
    return !d.OnOK(texts_).has_value();
  });
  commands_->OnUseTime(user_node_, {"taro"});
  // Line ends stand between the days only; there is none after the last.
  EXPECT_EQ(ReadAll(Box() / "hours.dat"), "Sun,08:00-17:29\r\nSat");

  // Read back; a typed time that is no clock time is refused.
  ui_.OnDialog<UseTimeDialog>("UseTime", [this](UseTimeDialog& d) {
    EXPECT_TRUE(d.data.use_limitation);
    EXPECT_EQ(d.data.week[0].end, "17:29");
    EXPECT_TRUE(d.data.week[6].enabled);
    // Index 2 is Tuesday, so the error has to name tue_start. The handler then cancels, and the
    // file must be unchanged.
    d.data.week[2] = {true, "8-17", ""};
    const auto error = d.OnOK(texts_);
    EXPECT_TRUE(error.has_value() && error->control == "tue_start");
    return false;
  });
  commands_->OnUseTime(user_node_, {"taro"});
  EXPECT_EQ(ReadAll(Box() / "hours.dat"), "Sun,08:00-17:29\r\nSat");

  // Limitation cleared: the file goes.
  ui_.OnDialog<UseTimeDialog>("UseTime", [](UseTimeDialog& d) {
    d.data.use_limitation = false;
    return true;
  });
  commands_->OnUseTime(user_node_, {"taro"});
  EXPECT_FALSE(fs::exists(Box() / "hours.dat"));
}

TEST_F(MailboxCommandsTest, UseTimeEnablesDaysWithTheLimitation) {
  UseTimeDialog d;
  EXPECT_FALSE(d.States()["sun"].enabled.value());
  d.data.use_limitation = true;
  // Index 3 is Wednesday. With the limitation on, every day's box can be ticked, but the times
  // open only for a ticked day: wed_end is open and sun_start is not.
  d.data.week[3].enabled = true;
  const gui::ControlStates s = d.States();
  EXPECT_TRUE(s.at("sun").enabled.value());
  EXPECT_FALSE(s.at("sun_start").enabled.value());
  EXPECT_TRUE(s.at("wed_end").enabled.value());
  // One entry per half hour gives 24 * 2 = 48. Starts fall on the half hour and ends one minute
  // before the next, so entry 47 pairs 23:30 with 23:59.
  EXPECT_EQ(UseTimeDialog::StartItems().size(), 48u);
  EXPECT_EQ(UseTimeDialog::StartItems()[47], "23:30");
  EXPECT_EQ(UseTimeDialog::EndItems()[0], "00:29");
  EXPECT_EQ(UseTimeDialog::EndItems()[47], "23:59");
}

TEST_F(MailboxCommandsTest, SenderPermitTemplateOnlyWhenMissingAndItRefusesNothing) {
  commands_->OnSenderPermit(user_node_, {"taro"});
  const fs::path file = Box() / "sender.dat";
  EXPECT_EQ(ReadAll(file), MailboxCommands::SenderPermitTemplate(false));
  EXPECT_EQ(ui_.seen, std::vector<std::string>{Editor(file)});
  const std::string text = ReadAll(file);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  EXPECT_TRUE(text.starts_with("'-----"));

  // The template alone refuses no destination.
  common::MailboxSettings s;
  // These settings are filled by hand with no domain lookup, so the folder "fa" has to stand in
  // the pattern itself.
  s.mail_in_box_dir = mail_root_.string() + "/fa/%USERNAME%";
  s.domain_names_are_local = {"a.example"};
  common::PermitMatch match;
  EXPECT_EQ(
      common::CheckPermitFile(s, "taro@a.example", "anyone@example.com", common::PermitKind::kSender, match),
      1);

  // An existing file, whatever its case, is opened unchanged.
  fs::remove(file);
  WriteAll(Box() / "SENDER.DAT", "x@y.test,-1\r\n");
  ui_.seen.clear();
  commands_->OnSenderPermit(user_node_, {"taro"});
  EXPECT_EQ(ReadAll(Box() / "SENDER.DAT"), "x@y.test,-1\r\n");
  // No lower-case file may appear beside SENDER.DAT, or the mailbox would hold two permit files.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(ui_.seen, std::vector<std::string>{Editor(Box() / "SENDER.DAT")});
  EXPECT_NE(MailboxCommands::SenderPermitTemplate(true), MailboxCommands::SenderPermitTemplate(false));
}

TEST_F(MailboxCommandsTest, MailFilterUsesTheProgramFoldersEditorOnly) {
  // The program folder has no filter editor yet, so the new template opens in the text editor.
  commands_->OnEditMailFilter(user_node_, {"taro"});
  const fs::path file = Box() / "mail.dat";
  const std::string text = ReadAll(file);
  EXPECT_EQ(text, MailboxCommands::MailFilterTemplate());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 49);
  EXPECT_EQ(ui_.seen, std::vector<std::string>{Editor(file)});

  // Once winnow stands in the program folder it is preferred, and it takes the file through /f=.
  // The second call leaves the existing filter text as it is.
  const fs::path editor = Program(run_.program_folder, "winnow");
  ui_.seen.clear();
  commands_->OnEditMailFilter(user_node_, {"taro"});
  EXPECT_EQ(ui_.seen, std::vector<std::string>{"launch: " + editor.string() + " /f=" + file.string()});
  EXPECT_EQ(ReadAll(file), text);
}

TEST_F(MailboxCommandsTest, ExploreOpensTheFolderOrSaysPathNotFound) {
  // PATH belongs to the whole process, so it is saved here and put back below. The null check is
  // needed because a string can not be built from a null pointer.
  const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "";
  const fs::path bin = scratch_.path() / "bin";
  // With PATH cut down to this folder, the stub is the opener that is found, whatever the machine
  // has installed.
  const fs::path opener = Program(bin, "xdg-open");
  ::setenv("PATH", bin.c_str(), 1);
  commands_->OnUserExplore(user_node_, {"taro"});
  EXPECT_EQ(ui_.seen, std::vector<std::string>{"launch: " + opener.string() + " " + Box().string() + "/"});

  // Only the last level is made: without the domain's folder nothing opens.
  fs::remove_all(mail_root_ / "fa");
  ui_.seen.clear();
  commands_->OnUserExplore(user_node_, {"taro"});
  EXPECT_EQ(ui_.seen, std::vector<std::string>{"message [explore]: Path not found."});
  EXPECT_FALSE(fs::exists(mail_root_ / "fa"));
  ::setenv("PATH", path.c_str(), 1);

  // No line selected: nothing; a domain node: "Select Domain.".
  ui_.seen.clear();
  // An empty selection ends the command without a message.
  commands_->OnUseTime(user_node_, {});
  EXPECT_TRUE(ui_.seen.empty());
  // The empty kind finds the domain's own node, which holds no accounts, so the command stops
  // although a name is passed.
  commands_->OnSenderPermit(document_->FindNode("a.example", ""), {"taro"});
  EXPECT_EQ(ui_.seen, std::vector<std::string>{"message [account]: Select Domain."});
}

TEST(MailboxCommandStrings, EveryNumberOnceInTheProgramsTable) {
  // 0 means that no number occurs twice; a repeated number would make one text hide another.
  EXPECT_EQ(gui::DuplicateStringId(ManagerStrings()), 0);
  const gui::Texts ja(ManagerStrings(), gui::Language::kJapanese);
  EXPECT_EQ(ja(kUseTimeCaption), "使用時間");
}

}  // namespace
}  // namespace orvel::manager
