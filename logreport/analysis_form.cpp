/*
 * Takes the analysis dialog's values from their defaults through the checks to a finished run. The
 * form is turned into command-line words and parsed again by ParseAnalyzerOptions, so the dialog's
 * choices reach the analyzer as ordinary options. ValidateAnalysisForm has to pass first, since
 * AnalysisArguments and RunAnalysisForm do not test the values themselves.
 */
#include "logreport/analysis_form.h"

#include <cstdio>
#include <sstream>

#include "gui/frame_strings.h"
#include "logreport/analyzer_options.h"
#include "logreport/analyzer_run.h"
#include "logreport/log_types.h"
#include "logreport/program_files.h"
#include "logreport/report_writer.h"
#include "platform/files/atomic_file.h"

namespace orvel::logreport {
namespace {

// Zeros keep each part at its width: 2024, 3, 5 gives "20240305".
std::string DayText(int year, int month, int day) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  return text;
}

}  // namespace

std::string RangeMessage(int low, int high, Language language) {
  return gui::Texts(gui::FrameStrings(), language)
      .Format(gui::kFrameEnterRange, {std::to_string(low), std::to_string(high)});
}

AnalysisForm DefaultAnalysisForm(Language language, std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  AnalysisForm form;
  // The name is in the dialog's language because LogTypeOfName later looks it up in that language.
  form.log_name = std::string(LogName(kInLog, language));
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024.
  form.from_year = form.to_year = local.tm_year + 1900;
  form.from_month = form.to_month = local.tm_mon + 1;
  form.from_day = form.to_day = local.tm_mday;
  return form;
}

bool ValidateAnalysisForm(const AnalysisForm& form, Language language, FormError& error) {
  struct Check {
    int control, value, low, high;
  } checks[] = {
      {kControlFromYear, form.from_year, 2000, 2999}, {kControlFromMonth, form.from_month, 1, 12},
      {kControlFromDay, form.from_day, 1, 31},        {kControlToYear, form.to_year, 2000, 2999},
      {kControlToMonth, form.to_month, 1, 12},        {kControlToDay, form.to_day, 1, 31},
      {kControlPercent, form.percent, 0, 100},
  };
  // The first value outside its limits ends the check, so `error` names one field only.
  for (const Check& c : checks) {
    if (c.value < c.low || c.value > c.high) {
      error = FormError{c.control, RangeMessage(c.low, c.high, language)};
      return false;
    }
  }
  // The combo takes typed text; a name that is no log has no type to run.
  if (LogTypeOfName(form.log_name, language) == 0) {
    error =
        FormError{kControlLogName, language == Language::kJapanese ? "ログの種類を一覧から選んでください。"
                                                                   : "Please choose a log from the list."};
    return false;
  }
  return true;
}

// The same day twice gives "-o20240305", different days "-o20240301-20240305", which the parser
// splits at the dash. Without alert the last word is empty, and the parser skips it.
std::vector<std::string> AnalysisArguments(const AnalysisForm& form, Language language) {
  const std::string from = DayText(form.from_year, form.from_month, form.from_day);
  const std::string to = DayText(form.to_year, form.to_month, form.to_day);
  return {"",
          "-l" + std::to_string(LogTypeOfName(form.log_name, language)),
          from == to ? "-o" + from : "-o" + from + "-" + to,
          "-m" + std::to_string(form.mode),
          "-v" + std::to_string(form.form),
          "-p" + std::to_string(form.percent),
          form.alert ? "-a" : ""};
}

int RunAnalysisForm(const AnalysisForm& form, Language language, const std::filesystem::path& program_folder,
                    const std::function<void(const std::string&)>& open_viewer) {
  const std::vector<std::string> args = AnalysisArguments(form, language);
  // The empty program name is dropped; the 0 for yesterday is not read, since -n is not accepted
  // here.
  const AnalyzerOptions options =
      ParseAnalyzerOptions(std::vector<std::string>(args.begin() + 1, args.end()), 0, false);
  AnalyzerSetup setup = AnalyzerSetupFromRegistry(program_folder);
  setup.front_end = true;
  setup.language = language;
  setup.open_viewer = open_viewer;
  // The report's bars refer to the image beside it.
  const std::filesystem::path image = program_folder / kBarImageFile;
  std::error_code ec;
  // An image already there is kept, and the error_code form keeps a failed lookup from throwing.
  if (!std::filesystem::exists(image, ec)) platform::PublishFile(image, BarImage());
  std::ostringstream console;
  RunAnalyzer(options, setup, console);
  return form.form != 0 ? kStringShowText : kStringShowHtml;
}

}  // namespace orvel::logreport
