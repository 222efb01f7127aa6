/*
 * Drives the analysis and mailing dialogs without a screen. A scripted interface answers dialogs
 * and notes launches and messages, and a recording runner stands in for the programs the dialogs
 * would start. Input goes in through a dialog's data member; what comes back is an optional field
 * error, empty on success, together with files in a scratch folder. For the analysis, the registry
 * entry, the log and the viewer path are set up before the dialog runs.
 */
#include "logreport/front_end.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/registry/registry.h"
#include "test_support.h"
#include "tests/gui/scripted_ui.h"
#include "tests/platform/scratch_root.h"

namespace orvel::logreport {
namespace {

// Notes each program the dialogs run and answers with a fixed status.
class RecordingRunner : public ProgramRunner {
 public:
  explicit RecordingRunner(int status = 0) : status_(status) {}
  platform::RunResult Run(const std::vector<std::string>& argv, const fs::path&) override {
    std::string call;
    for (const std::string& a : argv) call += (call.empty() ? "" : " ") + a;
    calls.push_back(call);
    // The program counts as started and finished, so the exit code is the one thing a test varies.
    platform::RunResult r;
    r.started = r.exited = true;
    r.exit_code = status_;
    return r;
  }
  std::vector<std::string> calls;

 private:
  int status_;
};

// The viewers are found in PATH: a folder of stand-ins.
class ViewerPath {
 public:
  explicit ViewerPath(const fs::path& folder) : folder_(folder) {
    if (const char* path = std::getenv("PATH")) old_ = path;
    fs::create_directories(folder);
    test::WriteText(folder / "xdg-open", "#!/bin/sh\n");
    fs::permissions(folder / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", folder.c_str(), 1);
    ::setenv("VISUAL", (folder / "xdg-open").c_str(), 1);
  }
  ~ViewerPath() {
    ::setenv("PATH", old_.c_str(), 1);
    ::unsetenv("VISUAL");
  }

 private:
  fs::path folder_;
  std::string old_;
};

struct Shown {
  std::string status;
  int progress;
};

// A refused field names its control and leaves the status alone; a run
// shows the analyzing text, then the HTML or text outcome with the bar at 50
// and 100, and starts the browser on the report or the editor on the work
// file.
TEST(FrontEndTest, AnalyzesRefusesOrRunsAndShowsTheReport) {
  orvel::test::ScratchRoot root;
  const std::string spool = root.path().string() + "/spool/";
  ASSERT_EQ(platform::RegWriteString("SOFTWARE\\TRALM\\ZEB", "MailSpoolDir", spool), platform::ERROR_SUCCESS);
  test::WriteText(spool + "pop3log/240301.log", "alice from 192.0.2.7 USER alice [01/Mar/2024:10:23:45] \n");
  const fs::path folder = root.path() / "prog";
  fs::create_directories(folder);
  // Declared after root, so it is destroyed first and PATH is back before the folder goes.
  ViewerPath viewers(root.path() / "bin");
  const std::string opener = (root.path() / "bin" / "xdg-open").string();

  RecordingRunner runner;
  AnalysisDialog dialog(folder, Language::kEnglish, test::LocalNoon(2024, 3, 1), runner);
  EXPECT_EQ(dialog.data.form.log_name, "SMTP Recived log");
  EXPECT_EQ(dialog.States().at("status").label,
            "Enters in the \"Log lists\" and the date. After, push \"Analyzes\".");
  std::vector<Shown> shown;
  // Copies status and progress at the moment of the call, because the dialog overwrites both as it
  // goes on.
  const auto show = [&] { shown.push_back({dialog.data.status, dialog.data.progress}); };
  orvel::test::ScriptedUi ui;

  dialog.data.form.to_month = 13;
  auto refusal = dialog.Analyze(ui, show);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->control, "to_month");
  EXPECT_EQ(refusal->message, "Please enter an integer between 1 and 12.");
  // The month is put right first, so that the name alone is refused: POP3 is not an entry of the
  // list, POP3 log is.
  dialog.data.form.to_month = 3;
  dialog.data.form.log_name = "POP3";
  refusal = dialog.Analyze(ui, show);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->control, "log_name");
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(fs::exists(folder / "Tallyrawin.html"));

  dialog.data.form.log_name = "POP3 log";
  EXPECT_FALSE(dialog.Analyze(ui, show));
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].status, "Analyzing log....");
  EXPECT_EQ(shown[0].progress, 0);
  EXPECT_EQ(shown[1].status, "Dispaly result to HTML....");
  EXPECT_EQ(shown[1].progress, 50);
  EXPECT_EQ(shown[2].progress, 100);
  EXPECT_TRUE(fs::exists(folder / "Tallyrawin.html"));

  dialog.data.form.form = 1;
  // shown starts afresh but ui.seen does not, so the launches of both runs are compared below.
  shown.clear();
  EXPECT_FALSE(dialog.Analyze(ui, show));
  EXPECT_EQ(shown.back().status, "Display result to ASCII.....");
  EXPECT_EQ(ui.seen, std::vector<std::string>({
                         "launch: " + opener + " file://" + (folder / "Tallyrawin.html").string(),
                         "launch: " + opener + " " + (folder / "Tallyra.txt").string(),
                     }));
  // The analysis runs in this process; the runner given to the dialog is not used for it.
  EXPECT_TRUE(runner.calls.empty());
}

// The mailing dialog starts from sendmail.ini ("Enable" ticked by a stored
// job); OK with a refused field writes nothing, OK without Enable deletes
// the job; Cancel leaves the file as it was.
TEST(FrontEndTest, SenderEntryLoadsChecksAndSaves) {
  test::ScratchFolder folder;
  test::WriteText(folder.path() / "sendmail.ini", "scheduleno=3\nstarttime=5\nto=a@example.test\n");
  RecordingRunner runner;
  AnalysisDialog main(folder.path(), Language::kEnglish, test::LocalNoon(2024, 3, 1), runner);
  orvel::test::ScriptedUi ui;

  // Returning false stands for Cancel; the changed address must not reach the file.
  ui.OnDialog<SenderEntryDialog>("SenderEntry", [](SenderEntryDialog& d) {
    d.data.settings.to = "changed@example.test";
    return false;
  });
  main.SenderEntry(ui);
  std::string ini;
  ASSERT_TRUE(platform::ReadFile(folder.path() / "sendmail.ini", ini));
  EXPECT_EQ(ini, "scheduleno=3\nstarttime=5\nto=a@example.test\n");

  std::optional<gui::FieldError> first_ok;
  ui.OnDialog<SenderEntryDialog>("SenderEntry", [&first_ok](SenderEntryDialog& d) {
    EXPECT_TRUE(d.data.enable);
    EXPECT_EQ(d.data.settings.starttime, 5);
    d.data.settings.starttime = 24;
    // Hour 24 is refused here, and the single runner call checked below shows that this try
    // deleted no job. The second Ok, with hour 6 and Enable off, succeeds.
    first_ok = d.Ok();
    d.data.settings.starttime = 6;
    d.data.enable = false;
    // Ok returns nothing on success, so the negation closes the dialog as accepted.
    return !d.Ok();
  });
  main.SenderEntry(ui);
  ASSERT_TRUE(first_ok);
  EXPECT_EQ(first_ok->control, "start_time");
  EXPECT_EQ(first_ok->message, "Please enter an integer between 0 and 23.");
  EXPECT_EQ(ui.seen.back(), "dialog: SenderEntry -> ok");
  // Job number 3 comes from scheduleno in the file; once the job is deleted that entry leaves the
  // file.
  EXPECT_EQ(runner.calls, std::vector<std::string>(
                              {folder.folder() + "tallycron " + folder.folder() + "result.txt 3 /delete"}));
  ASSERT_TRUE(platform::ReadFile(folder.path() / "sendmail.ini", ini));
  EXPECT_NE(ini.find("starttime=6\n"), std::string::npos);
  EXPECT_EQ(ini.find("scheduleno"), std::string::npos);
}

// Send test runs the script; a script that fails is reported, one that
// works shows nothing.
TEST(FrontEndTest, SendTestReportsAFailedScript) {
  test::ScratchFolder folder;
  for (const int status : {0, 75}) {
    RecordingRunner runner(status);
    SenderEntryDialog dialog(folder.path(), Language::kJapanese, runner);
    dialog.data.settings.log[4] = true;
    orvel::test::ScriptedUi ui;
    // A failing script is no field error: the return stays empty and the failure is told through a
    // message with the exit code.
    EXPECT_FALSE(dialog.SendTest(ui));
    EXPECT_EQ(runner.calls, std::vector<std::string>({"/bin/sh " + folder.folder() + "maillog.bat"}));
    if (status == 0) {
      EXPECT_TRUE(ui.seen.empty());
    } else {
      EXPECT_EQ(ui.seen,
                std::vector<std::string>({"message: テストメールを送信できませんでした (終了コード 75)。"}));
    }
  }
}

}  // namespace
}  // namespace orvel::logreport
