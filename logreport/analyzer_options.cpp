/*
 * Reads the analyzer's arguments from left to right into AnalyzerOptions, a later option replacing
 * an earlier one of its kind. Nothing is reported as wrong: unknown letters are skipped and
 * numbers are stored without a range test, which RunAnalyzer makes for the log type. A help letter
 * ends the reading at once, keeping what was read before it.
 */
#include "logreport/analyzer_options.h"

#include "platform/text/decimal_text.h"

namespace orvel::logreport {
namespace {

// A day text from the command line stops at its first control character.
std::string DayText(std::string_view value) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative and end the text
  // like control characters.
  std::size_t end = 0;
  while (end < value.size() && static_cast<unsigned char>(value[end]) >= 0x20 && value[end] != 0x7F) ++end;
  return std::string(value.substr(0, end));
}

}  // namespace

AnalyzerOptions ParseAnalyzerOptions(const std::vector<std::string>& args, unsigned long yesterday,
                                     bool accept_yesterday) {
  AnalyzerOptions o;
  for (const std::string& arg : args) {
    // A shorter word has no option letter, and substr(2) would throw on it; the form's empty word
    // for an unset alert is dropped here too.
    if (arg.size() < 2) continue;
    const std::string_view value = std::string_view(arg).substr(2);
    switch (arg[1]) {
      case '?':
      case 'h':
      case 'H':
        o.help = true;
        return o;
      case 'a':
      case 'A':
        o.alert = true;
        break;
      case 'd':
      case 'D':
        o.display = true;
        break;
      case 'l':
      case 'L':
        o.log_type = platform::LeadingInt(value);
        break;
      case 'm':
      case 'M':
        o.mode = platform::LeadingInt(value);
        break;
      case 'n':
      case 'N':
        if (accept_yesterday) o.day = std::to_string(yesterday);
        break;
      case 'o':
      case 'O': {
        const std::string text = DayText(value);
        const std::size_t dash = text.find('-');
        if (dash == std::string::npos) {
          // `from` and `to` may keep an earlier range, which is not read while `day` holds text.
          o.day = text;
        } else {
          // "20240301-20240305" gives both ends, "20240301-" an empty `to`. `day` is cleared
          // because a day left from an earlier -n or -o would win over the range.
          o.from = text.substr(0, dash);
          o.to = text.substr(dash + 1);
          o.day.clear();
        }
        break;
      }
      case 'p':
      case 'P':
        o.percent = platform::LeadingInt(value);
        break;
      case 'v':
      case 'V':
        o.kind = platform::LeadingInt(value);
        break;
      default:
        break;
    }
  }
  return o;
}

const std::vector<std::string>& UsageLines() {
  static const std::vector<std::string> kLines = {
      "TALLYRAWIN 1.07 for Windows NT/2000/XP Comand prompt",
      "Counts the mail services' daily logs and writes Tallyrawin.html or Tallyrawin.txt.",
      "",
      "Usage:",
      " tallyrawin [-t<log type no>]",
      "",
      "<option>                                                       default value",
      "-o<logdate>  yyyymmdd",
      "-n           Yesterday log",
      "-m           Index           0:e-mail / 1:IP / 2:Time(10min)",
      "-v           Generate type   0:html   / 1:text",
      "-l<log no>   log type no                                       undefine",
      "                1:acceptlog",
      "                2:inlog",
      "                3:outlog",
      "                4:outlocalog",
      "                5:pop3log",
      "                6:imap4log",
      "                7:faillog",
      "                8:viruslog",
      "                9:usesize",
      "-d           display mode                                      no display",
      "-h | -?       help",
  };
  return kLines;
}

}  // namespace orvel::logreport
