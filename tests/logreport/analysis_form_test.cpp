#include "logreport/analysis_form.h"

#include <gtest/gtest.h>

namespace orvel::logreport {
namespace {

TEST(AnalysisFormTest, DefaultsChecksAndArguments) {
  std::tm local{};
  local.tm_year = 124;
  local.tm_mon = 2;
  local.tm_mday = 1;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  AnalysisForm form = DefaultAnalysisForm(Language::kJapanese, std::mktime(&local));
  EXPECT_EQ(form.log_name, "SMTP受信ログ");
  EXPECT_EQ(form.percent, 80);
  // The same date gives a single day.
  EXPECT_EQ(AnalysisArguments(form, Language::kJapanese),
            std::vector<std::string>({"", "-l2", "-o20240301", "-m0", "-v0", "-p80", ""}));
  form.log_name = "メールボックス使用状況";
  form.to_day = 14;
  form.alert = true;
  form.mode = 2;
  form.form = 1;
  EXPECT_EQ(AnalysisArguments(form, Language::kJapanese),
            std::vector<std::string>({"", "-l9", "-o20240301-20240314", "-m2", "-v1", "-p80", "-a"}));
  // Both lists name nine logs.
  for (Language language : {Language::kEnglish, Language::kJapanese}) {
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
    AnalysisForm f = DefaultAnalysisForm(Language::kEnglish, std::mktime(&local));
    c.change(f);
    FormError error;
    EXPECT_EQ(ValidateAnalysisForm(f, Language::kEnglish, error), c.control == 0) << c.what;
    EXPECT_EQ(error.control, c.control) << c.what;
  }
  FormError error;
  form = DefaultAnalysisForm(Language::kEnglish, std::mktime(&local));
  form.from_year = 3000;
  ValidateAnalysisForm(form, Language::kEnglish, error);
  EXPECT_EQ(error.message, "Please enter an integer between 2000 and 2999.");
}

}  // namespace
}  // namespace orvel::logreport
