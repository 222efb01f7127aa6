#include "logreport/crontab_block.h"

#include <set>

#include "logreport/mail_script.h"
#include "platform/text/ascii_case.h"
#include "platform/text/decimal_text.h"

namespace orvel::logreport {
namespace {

constexpr std::string_view kBeginMark = "# orvel tallyra job ";
constexpr std::string_view kBeginTail = ": kept by tallycron, do not edit";
constexpr std::string_view kEndMark = "# orvel tallyra job end";

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    lines.push_back(text.substr(0, lf));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

bool IsBegin(std::string_view line, int* job) {
  if (!line.starts_with(kBeginMark) || line == kEndMark) return false;
  if (job != nullptr) *job = platform::LeadingInt(line.substr(kBeginMark.size()));
  return true;
}

// The crontab without the marked block; `job` receives its number (0 when
// there is none). An unclosed block runs to the end.
std::string StripBlock(std::string_view crontab, int& job) {
  job = 0;
  std::string out;
  bool inside = false;
  for (std::string_view line : Lines(crontab)) {
    int number = 0;
    if (!inside && IsBegin(line, &number)) {
      inside = true;
      job = number;
      continue;
    }
    if (inside) {
      if (line == kEndMark) inside = false;
      continue;
    }
    out += line;
    out += '\n';
  }
  return out;
}

bool ParseNumber(std::string_view text, int low, int high, int& out) {
  if (text.empty() || text.size() > 4) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  out = platform::LeadingInt(text);
  return out >= low && out <= high;
}

}  // namespace

bool ParseScheduleRequest(const std::vector<std::string>& args, ScheduleRequest& r, std::string& error) {
  r = ScheduleRequest{};
  if (args.size() == 2 && platform::EqualNoCase(args[1], "/delete")) {
    r.remove = true;
    if (!ParseNumber(args[0], 1, 9999, r.job)) {
      error = "the job number is not a number";
      return false;
    }
    return true;
  }
  if (args.size() != 3) {
    error = "usage: tallycron <result file> <hh:mm> /every:<days> <script> | <result file> <job> /delete";
    return false;
  }
  const std::string& time = args[0];
  const std::size_t colon = time.find(':');
  if (colon == std::string::npos || !ParseNumber(time.substr(0, colon), 0, 23, r.hour) ||
      !ParseNumber(time.substr(colon + 1), 0, 59, r.minute)) {
    error = "the time is not hh:mm";
    return false;
  }
  constexpr std::string_view kEvery = "/every:";
  if (!platform::StartsWithNoCase(args[1], kEvery)) {
    error = "the days are not given as /every:<day>,...";
    return false;
  }
  static constexpr std::string_view kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};
  std::set<int> days;
  std::string_view list = std::string_view(args[1]).substr(kEvery.size());
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    int found = -1;
    for (int d = 0; d < 7; ++d) {
      if (platform::EqualNoCase(name, kDayNames[d])) found = d;
    }
    if (found < 0) {
      error = "unknown day: " + std::string(name);
      return false;
    }
    days.insert(found);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (days.size() == 7) {
    r.days = "*";
  } else {
    for (int d : days) r.days += (r.days.empty() ? "" : ",") + std::to_string(d);
  }
  r.script = args[2];
  if (!r.script.starts_with('/')) {
    error = "the script is not given by its absolute path";
    return false;
  }
  for (char c : r.script) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      error = "the script's path holds a control character";
      return false;
    }
  }
  return true;
}

std::string CronCommand(std::string_view script) {
  std::string quoted;
  for (char c : ShellQuote(script)) {
    if (c == '%') quoted += '\\';
    quoted += c;
  }
  return "/bin/sh " + quoted + " >/dev/null";
}

int MarkedJob(std::string_view crontab) {
  int job = 0;
  StripBlock(crontab, job);
  return job;
}

std::string WithJobBlock(std::string_view crontab, int job, std::string_view line) {
  int old = 0;
  std::string out = StripBlock(crontab, old);
  out += std::string(kBeginMark) + std::to_string(job) + std::string(kBeginTail) + "\n";
  out += line;
  out += "\n";
  out += kEndMark;
  out += "\n";
  return out;
}

std::string WithoutJobBlock(std::string_view crontab, int job, bool& removed) {
  int old = 0;
  std::string out = StripBlock(crontab, old);
  removed = old != 0 && old == job;
  return removed ? out : std::string(crontab);
}

}  // namespace orvel::logreport
