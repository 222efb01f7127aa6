/*
 * Runs the save, test-mail and check steps of the sender entry in a scratch folder, with a runner
 * that records command lines instead of starting programs. The steps share their state through
 * files there: sendmail.ini holds the settings and the job number, result.txt the scheduler's
 * answer, maillog.bat the script. A case loads a form, changes it, saves it, then compares the
 * recorded calls and the ini text. A nonzero scheduleno in the file is what sets Enable on the
 * next load, so cases load again to see the effect.
 */
#include "logreport/sender_entry.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace orvel::logreport {
namespace {

using test::ScratchFolder;
using test::WriteText;

// Stands in for the scheduler: notes each call and answers in result.txt
// the way the scheduler does.
class SchedulerStandIn : public ProgramRunner {
 public:
  explicit SchedulerStandIn(std::string answer) : answer_(std::move(answer)) {}
  // Joins the arguments after the program name with blanks, so an expected call reads as one
  // string. An answer is written to argv[1] when there are exactly five arguments, which is the
  // registering call: program, result file, time, days, script. Deleting has four and running the
  // script two, so these leave result.txt alone. The exit code is 0 even for an error answer, so
  // failure shows in the answer's text.
  platform::RunResult Run(const std::vector<std::string>& argv, const fs::path&) override {
    std::string call;
    for (std::size_t i = 1; i < argv.size(); ++i) call += (i > 1 ? " " : "") + argv[i];
    calls.push_back(call);
    if (!answer_.empty() && argv.size() == 5) platform::PublishFile(argv[1], answer_);
    platform::RunResult r;
    r.started = r.exited = true;
    r.exit_code = 0;
    return r;
  }
  std::vector<std::string> calls;

 private:
  std::string answer_;
};

std::string Ini(const ScratchFolder& f) {
  std::string text;
  platform::ReadFile(f.path() / "sendmail.ini", text);
  return text;
}

TEST(SenderEntryTest, EnableRegistersTheJobAndStoresItsNumber) {
  ScratchFolder folder;
  const std::string dir = folder.folder();
  SenderEntryForm form = LoadSenderEntry(folder.path());
  // With no sendmail.ini in the folder yet, these are the values a form starts with.
  EXPECT_FALSE(form.enable);
  EXPECT_EQ(form.settings.starttime, 1);
  EXPECT_EQ(form.settings.port, 25);
  EXPECT_EQ(form.settings.log9percent, 80);
  form.enable = true;
  form.settings.starttime = 6;
  form.settings.log[1] = true;
  // If the save took this text instead of the new answer, it would return 99 and not 7.
  WriteText(folder.path() / "result.txt", "Added a new job with job ID = 99\n");  // an old result

  SchedulerStandIn scheduler("Added a new job with job ID =  7\n");
  // The answer has two blanks before the 7, which the parsing has to skip.
  EXPECT_EQ(SaveSenderEntry(folder.path(), form, Language::kJapanese, scheduler), 7);
  EXPECT_EQ(scheduler.calls,
            std::vector<std::string>({dir +
                                      "result.txt 06:00 "
                                      "/every:Monday,Tuesday,Wednesday,Thursday,Friday,Saturday,Sunday " +
                                      dir + "maillog.bat"}));
  EXPECT_NE(Ini(folder).find("charset=iso-2022-jp\n"), std::string::npos);
  EXPECT_TRUE(Ini(folder).ends_with("log9send=0\nscheduleno=7\n"));
  EXPECT_TRUE(LoadSenderEntry(folder.path()).enable);
}

// Saving without Enable after a job existed deletes the job and leaves no
// scheduleno line; a failed schedule stores 0; a missing result stores
// nothing.
TEST(SenderEntryTest, DisableDeletesAndFailuresStoreNoJob) {
  ScratchFolder folder;
  const std::string dir = folder.folder();
  WriteText(folder.path() / "sendmail.ini", "scheduleno=7\nlog1=1\n");
  SenderEntryForm form = LoadSenderEntry(folder.path());
  // Enable is not stored as a setting of its own; it follows from scheduleno=7.
  ASSERT_TRUE(form.enable);
  form.enable = false;
  SchedulerStandIn scheduler("");
  EXPECT_EQ(SaveSenderEntry(folder.path(), form, Language::kEnglish, scheduler), 0);
  EXPECT_EQ(scheduler.calls, std::vector<std::string>({dir + "result.txt 7 /delete"}));
  EXPECT_EQ(Ini(folder).find("scheduleno"), std::string::npos);
  EXPECT_NE(Ini(folder).find("charset=ascii\n"), std::string::npos);

  form = LoadSenderEntry(folder.path());
  form.enable = true;
  SchedulerStandIn failing("ERROR: the crontab cannot be written\n");
  EXPECT_EQ(SaveSenderEntry(folder.path(), form, Language::kEnglish, failing), 0);
  EXPECT_TRUE(Ini(folder).ends_with("scheduleno=0\n"));
  EXPECT_FALSE(LoadSenderEntry(folder.path()).enable);

  // An empty answer writes no result.txt. If the error text of the failing call before were still
  // read, the file would get scheduleno=0 again, so the missing line shows that an earlier result
  // does not count.
  SchedulerStandIn silent("");
  SaveSenderEntry(folder.path(), form, Language::kEnglish, silent);
  EXPECT_EQ(Ini(folder).find("scheduleno"), std::string::npos);
}

// Send test writes the ISO-2022-JP charset, keeps the stored job, writes
// the one-mail script and runs it with the shell. The job stays registered
// whatever the dialog does next, so its number stays in the file: a dialog
// cancelled after the test and opened again still knows the job, and
// saving it without "Enable" removes it.
TEST(SenderEntryTest, SendTestRunsTheScript) {
  ScratchFolder folder;
  WriteText(folder.path() / "sendmail.ini", "scheduleno=4\nlog2=1\nlog7=1\nto=admin@example.test\n");
  SenderEntryForm form = LoadSenderEntry(folder.path());
  SchedulerStandIn runner("");
  SendTest(folder.path(), form, Language::kEnglish, runner);
  // The shell is argv[0], which the runner leaves out of its record, so just the script's path
  // remains.
  EXPECT_EQ(runner.calls, std::vector<std::string>({folder.folder() + "maillog.bat"}));
  EXPECT_NE(Ini(folder).find("charset=iso-2022-jp\n"), std::string::npos);
  EXPECT_TRUE(Ini(folder).ends_with("scheduleno=4\n"));
  std::string script;
  ASSERT_TRUE(platform::ReadFile(folder.path() / "maillog.bat", script));
  // Each argument stands in single quotes and each command on a line of its own. The fragment
  // spans two line breaks, so it checks the order of the commands as well.
  EXPECT_NE(script.find("'-l2'\n'" + folder.folder() + "tallyra' '-n' '-d' '-v1' '-m0' '-l7'\n'" +
                        folder.folder() + "tallysend' 'admin@example.test' '-subject=SMTP Sender fail log'"),
            std::string::npos)
      << script;

  SenderEntryForm reopened = LoadSenderEntry(folder.path());
  EXPECT_TRUE(reopened.enable);
  reopened.enable = false;
  SchedulerStandIn scheduler("");
  EXPECT_EQ(SaveSenderEntry(folder.path(), reopened, Language::kEnglish, scheduler), 0);
  EXPECT_EQ(scheduler.calls, std::vector<std::string>({folder.folder() + "result.txt 4 /delete"}));
}

TEST(SenderEntryTest, Checks) {
  struct {
    const char* what;
    void (*change)(MailerSettings&);
    // The control that the error must name; 0 means that the form is accepted.
    int control;
  } cases[] = {
      {"hour 24", [](MailerSettings& s) { s.starttime = 24; }, kControlStartTime},
      {"hour -1", [](MailerSettings& s) { s.starttime = -1; }, kControlStartTime},
      {"percent 101", [](MailerSettings& s) { s.log9percent = 101; }, kControlUsagePercent},
      {"line break in to", [](MailerSettings& s) { s.to = "a@x.test\nport=1"; }, kControlTo},
      {"password too long", [](MailerSettings& s) { s.authpass = std::string(250, 'p'); }, kControlAuthPass},
      {"fine",
       [](MailerSettings& s) {
         // 23 is the last valid hour, next to the refused 24, and an apostrophe in the name is
         // accepted.
         s.starttime = 23;
         s.name = "Pat O'Brien";
       },
       0},
  };
  for (const auto& c : cases) {
    // A fresh form for each case, so the changed field is the one thing that can be refused.
    SenderEntryForm form;
    c.change(form.settings);
    FormError error;
    EXPECT_EQ(ValidateSenderEntry(form, Language::kEnglish, error), c.control == 0) << c.what;
    EXPECT_EQ(error.control, c.control) << c.what;
  }
  EXPECT_EQ(ScheduleNumberOf("SUCCESS: no number"), 0);
  // The number after the first equals sign counts, so this gives 12 and not 3; a text without a
  // number gives 0.
  EXPECT_EQ(ScheduleNumberOf("job = 12 = 3"), 12);
}

}  // namespace
}  // namespace orvel::logreport
