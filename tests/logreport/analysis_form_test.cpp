/*
 * Checks the analysis form from its default values to the finished report. The first test turns a
 * form into the analyzer's seven arguments and then spoils one field at a time to see which
 * control is named. The second writes a small POP3 log below a scratch root, points the registry's
 * spool folder at it and runs the form twice in one program folder, first for HTML and then for
 * text. A callback collects what would be opened, so no viewer starts.
 */
#include "logreport/analysis_form.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "test_support.h"
#include "tests/platform/scratch_root.h"

namespace orvel::logreport {
namespace {

TEST(AnalysisFormTest, DefaultsChecksAndArguments) {
  const std::time_t march_first = test::LocalNoon(2024, 3, 1);
  AnalysisForm form = DefaultAnalysisForm(Language::kJapanese, march_first);
  EXPECT_EQ(form.log_name, "SMTP受信ログ");
  EXPECT_EQ(form.percent, 80);
  // The same date gives a single day.
  EXPECT_EQ(AnalysisArguments(form, Language::kJapanese),
            std::vector<std::string>({"", "-l2", "-o20240301", "-m0", "-v0", "-p80", ""}));
  // Seven arguments come out again, in the same places: the 9th log gives -l9, differing dates
  // turn -o into a range, mode goes to -m and form to -v. The last place holds -a or an empty
  // text.
  form.log_name = "メールボックス使用状況";
  form.to_day = 14;
  form.alert = true;
  form.mode = 2;
  form.form = 1;
  EXPECT_EQ(AnalysisArguments(form, Language::kJapanese),
            std::vector<std::string>({"", "-l9", "-o20240301-20240314", "-m2", "-v1", "-p80", "-a"}));
  // Both lists name nine logs.
  for (Language language : {Language::kEnglish, Language::kJapanese}) {
    // Names and numbers must be inverse to each other in both languages.
    for (int type = 1; type <= 9; ++type) EXPECT_EQ(LogTypeOfName(LogName(type, language), language), type);
  }
  EXPECT_EQ(LogTypeOfName("Use of Mailbox", Language::kEnglish), 9);

  struct {
    const char* what;
    void (*change)(AnalysisForm&);
    int control;
  } cases[] = {
      {"year 1999", [](AnalysisForm& f) { f.from_year = 1999; }, kControlFromYear},
      {"month 13", [](AnalysisForm& f) { f.to_month = 13; }, kControlToMonth},
      {"day 0", [](AnalysisForm& f) { f.from_day = 0; }, kControlFromDay},
      {"percent 101", [](AnalysisForm& f) { f.percent = 101; }, kControlPercent},
      {"typed log name", [](AnalysisForm& f) { f.log_name = "Accept"; }, kControlLogName},
      {"fine", [](AnalysisForm& f) { f.to_year = 2999; }, 0},
  };
  for (const auto& c : cases) {
    // A fresh form for each case keeps one spoiled field from hiding the next. Control 0 stands
    // for a form without a fault, so it also tells the expected return value.
    AnalysisForm f = DefaultAnalysisForm(Language::kEnglish, march_first);
    c.change(f);
    FormError error;
    EXPECT_EQ(ValidateAnalysisForm(f, Language::kEnglish, error), c.control == 0) << c.what;
    EXPECT_EQ(error.control, c.control) << c.what;
  }
  FormError error;
  form = DefaultAnalysisForm(Language::kEnglish, march_first);
  form.from_year = 3000;
  ValidateAnalysisForm(form, Language::kEnglish, error);
  EXPECT_EQ(error.message, "Please enter an integer between 2000 and 2999.");
  EXPECT_EQ(RangeMessage(0, 23, Language::kJapanese), "0 から 23 までの整数を入力してください。");
}

// The analysis runs in this process with the front end's files in its
// program folder: the report in its style with the bar image beside it,
// opened as a file:// URL; the text form opens the work file.
TEST(AnalysisFormTest, RunWritesTheFrontEndsReport) {
  orvel::test::ScratchRoot root;
  const std::string spool = root.path().string() + "/spool/";
  ASSERT_EQ(platform::RegWriteString("SOFTWARE\\TRALM\\ZEB", "MailSpoolDir", spool), platform::ERROR_SUCCESS);
  // The file is named by year, month and day in two digits each, and 240301 matches the day the
  // form asks for below.
  test::WriteText(spool + "pop3log/240301.log",
                  "alice from 192.0.2.7 USER alice [01/Mar/2024:10:23:45] \n"
                  "alice from 192.0.2.7 PASS **** OK [01/Mar/2024:10:23:45] \n");
  const fs::path folder = root.path() / "prog";
  fs::create_directories(folder);

  AnalysisForm form;
  form.log_name = "POP3 log";
  form.from_year = form.to_year = 2024;
  form.from_month = form.to_month = 3;
  form.from_day = form.to_day = 1;
  std::vector<std::string> opened;
  const auto viewer = [&opened](const std::string& target) { opened.push_back(target); };
  EXPECT_EQ(RunAnalysisForm(form, Language::kEnglish, folder, viewer), kStringShowHtml);
  std::string html;
  ASSERT_TRUE(platform::ReadFile(folder / "Tallyrawin.html", html));
  EXPECT_NE(html.find("<CAPTION>POP3 Total 240301/1</CAPTION>"), std::string::npos) << html;
  EXPECT_NE(html.find("<IMG SRC=\"line.gif\" HEIGHT=16 WIDTH=8>1"), std::string::npos) << html;
  EXPECT_TRUE(fs::exists(folder / "line.gif"));
  EXPECT_TRUE(fs::exists(folder / "Tallyra.txt"));

  // The list of opened targets is not cleared, so it must hold the HTML run first and the text run
  // second.
  form.form = 1;
  EXPECT_EQ(RunAnalysisForm(form, Language::kEnglish, folder, viewer), kStringShowText);
  EXPECT_EQ(opened, std::vector<std::string>({"file://" + (folder / "Tallyrawin.html").string(),
                                              (folder / "Tallyra.txt").string()}));
  EXPECT_FALSE(fs::exists(folder / "Tallyrawin.txt"));
}

}  // namespace
}  // namespace orvel::logreport
