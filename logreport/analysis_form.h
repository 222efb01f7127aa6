// The front end's analysis dialog without its window: the values it shows
// and collects, their limits, and the analysis run they start (the
// analyzer in the front end's own process, files in the program folder).
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "logreport/front_strings.h"

namespace orvel::logreport {

// Control numbers of the fields the checks name.
inline constexpr int kControlLogName = 1002;
inline constexpr int kControlFromYear = 1003;
inline constexpr int kControlFromMonth = 1004;
inline constexpr int kControlFromDay = 1005;
inline constexpr int kControlToYear = 1007;
inline constexpr int kControlToMonth = 1008;
inline constexpr int kControlToDay = 1009;
inline constexpr int kControlPercent = 1041;

struct AnalysisForm {
  std::string log_name;  // the combo's text
  int from_year = 2000, from_month = 1, from_day = 1;
  int to_year = 2000, to_month = 1, to_day = 1;
  int percent = 80;
  bool alert = false;
  int mode = 0;  // 0 address, 1 IP, 2 ten-minute slots
  int form = 0;  // 0 HTML, 1 text
};

// A field that failed its check and the message the dialog shows.
struct FormError {
  int control = 0;
  std::string message;
};

// The message of a number outside its limits, in the user's language.
std::string RangeMessage(int low, int high, Language language);

// Both dates today, the SMTP received log, 80 %, no alert, by address, HTML.
AnalysisForm DefaultAnalysisForm(Language language, std::time_t now);

// The dialog's checks in the order of its fields: years 2000 to 2999,
// months 1 to 12, days 1 to 31, percentage 0 to 100, and a log name from
// the list.
bool ValidateAnalysisForm(const AnalysisForm& form, Language language, FormError& error);

// The analyzer's arguments for a checked form: an empty program name, the
// type, the day (or the range when the dates differ), mode, form,
// percentage, and "-a" or an empty text.
std::vector<std::string> AnalysisArguments(const AnalysisForm& form, Language language);

// Runs the analysis of a checked form in this process, with Tallyra.txt and
// Tallyrawin.html (and the bar image line.gif) in `program_folder`; the
// viewer gets the report's file:// URL, or the work file for the text form.
// Returns the status text number to show (HTML or text).
int RunAnalysisForm(const AnalysisForm& form, Language language, const std::filesystem::path& program_folder,
                    const std::function<void(const std::string&)>& open_viewer);

}  // namespace orvel::logreport
