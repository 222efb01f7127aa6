/*
 * Decides whether a user may use a mailbox at a given minute, by weekday lines in a file of the
 * mailbox folder, and converts that file to and from a UseTimeWeek table. A missing mailbox or
 * file sets no limit, while an existing file permits only what its lines name. The check works out
 * minutes from the text; the table keeps the times as text and tests them when they are written.
 */
#include "common/mailbox/use_time.h"

#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/mailbox/mailbox_folder.h"
#include "common/service/service_state.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::size_t kMaxLine = 255;

using platform::EqualNoCase;

// Reads a decimal number at `pos` (leading blanks skipped, as scanf does);
// no digits give 0. Large numbers are capped so they cannot overflow.
long ReadNumber(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  long value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // The value stops at 999999 at most, so 60 times an hour stays small. Further digits are still
    // passed over, which leaves pos behind the whole number.
    if (value < 100000) value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return value;
}

}  // namespace

int UseTimeLineAllows(std::string_view line, const std::tm& now) {
  const std::size_t end = line.find_first_of("\r\n");
  if (end != std::string_view::npos) line = line.substr(0, end);
  if (line.size() < 3 || now.tm_wday < 0 || now.tm_wday > 6) return 0;
  if (!EqualNoCase(line.substr(0, 3), kWeekdays[now.tm_wday])) return 0;

  // The fourth character separates day and range and is skipped whatever it is. "Mon,9:00-17:30"
  // leaves "9:00-17:30", which gives start 540 and stop 1050.
  const std::string_view range = line.size() > 4 ? line.substr(4) : std::string_view();
  if (range.find(':') == std::string_view::npos) return 1;  // the whole day

  std::size_t pos = 0;
  const long start_hour = ReadNumber(range, pos);
  long start_minute = 0;
  if (pos < range.size() && range[pos] == ':') {
    ++pos;
    start_minute = ReadNumber(range, pos);
  }
  const long start = start_hour * 60 + start_minute;
  // Without a "-" the span is the start and the minute after it: 9:00 alone permits 540 and 541.
  long stop = start + 1;
  if (pos < range.size() && range[pos] == '-') {
    ++pos;
    const long end_hour = ReadNumber(range, pos);
    long end_minute = 0;
    if (pos < range.size() && range[pos] == ':') {
      ++pos;
      end_minute = ReadNumber(range, pos);
    }
    stop = end_hour * 60 + end_minute;
  }
  const long minute = static_cast<long>(now.tm_hour) * 60 + now.tm_min;
  // Both ends count, so 17:30 itself is still permitted. An end before the start matches no
  // minute; a span over midnight takes a line for each day.
  return (minute >= start && minute <= stop) ? 1 : 0;
}

int UseTimeFileAllows(const std::filesystem::path& file, const std::tm& now) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return 1;
  std::string line;
  while (std::getline(in, line)) {
    // Lines are rules of at most kMaxLine characters; what lies beyond is
    // not part of the rule.
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    // One fitting line is enough, so several lines for the same weekday add up their spans.
    if (UseTimeLineAllows(line, now)) return 1;
  }
  // Reached for an empty file too, which therefore refuses at all times.
  return 0;
}

int CheckUseTime(const MailboxSettings& s, std::string_view user, std::string_view domain,
                 const std::tm& now) {
  std::string folder;
  if (!GetMailBoxFolder(s, JoinUserDomain(user, domain), folder)) return 1;
  const std::filesystem::path file = MailboxFile(folder, s.use_time_file);
  DebugPrint("Valid time file name = %s\n", file.c_str());
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    DebugPrint(" -> not found Valid time file (%s)\n", file.c_str());
    return 1;
  }
  const int allowed = UseTimeFileAllows(file, now);
  DebugPrint(" -> found Valid time file (%s)\n", file.c_str());
  return allowed;
}

int CheckUseTime(const MailboxSettings& s, std::string_view user, std::string_view domain) {
  const std::time_t t = std::time(nullptr);
  std::tm now{};
  // Rules are meant in local time; localtime_r fills this function's own buffer, so threads do not
  // share one.
  localtime_r(&t, &now);
  return CheckUseTime(s, user, domain, now);
}

bool ReadUseTimeWeek(const std::filesystem::path& file, UseTimeWeek& week) {
  week = UseTimeWeek{};
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(file, lines)) return false;
  for (std::string_view line : lines) {
    line = line.substr(0, kMaxLine);
    for (std::size_t d = 0; d < week.size(); ++d) {
      if (line.size() < 3 || !EqualNoCase(line.substr(0, 3), kWeekdays[d])) continue;
      week[d].enabled = true;
      const std::string_view range = line.size() > 4 ? line.substr(4) : std::string_view();
      // A day has room for one span, so a later line with a "-" replaces the earlier texts.
      // Without a "-" the day is only marked enabled.
      if (const std::size_t dash = range.find('-'); dash != std::string_view::npos) {
        week[d].start = std::string(range.substr(0, dash));
        week[d].end = std::string(range.substr(dash + 1));
      }
    }
  }
  return true;
}

bool IsUseTimeClock(std::string_view text) {
  const std::size_t colon = text.find(':');
  // One or two hour digits and exactly two minute digits: 9:05 and 09:05 pass, 9:5 does not.
  if (colon == std::string_view::npos || colon < 1 || colon > 2 || text.size() != colon + 3) return false;
  int hour = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    hour = hour * 10 + (text[i] - '0');
  }
  const char m1 = text[colon + 1];
  const char m2 = text[colon + 2];
  return hour <= 23 && m1 >= '0' && m1 <= '5' && m2 >= '0' && m2 <= '9';
}

bool FormatUseTimeWeek(const UseTimeWeek& week, std::string& text) {
  text.clear();
  for (std::size_t d = 0; d < week.size(); ++d) {
    const UseTimeDay& day = week[d];
    if (!day.enabled) continue;
    for (const std::string* time : {&day.start, &day.end}) {
      if (!time->empty() && !IsUseTimeClock(*time)) {
        // Emptied so that a refused week leaves no half-built text with the caller.
        text.clear();
        return false;
      }
    }
    if (!text.empty()) text += "\r\n";
    text += kWeekdays[d];
    // A range needs both times; with either one empty the day name stands alone, which
    // UseTimeLineAllows takes as the whole day.
    if (!day.start.empty() && !day.end.empty()) text += "," + day.start + "-" + day.end;
  }
  return true;
}

bool WriteUseTimeFile(const std::filesystem::path& file, const UseTimeWeek* week) {
  // No week means no limit, so the file goes; one that was already missing is no error. A week
  // with no day enabled is different: it publishes an empty file.
  if (week == nullptr) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return !ec;
  }
  std::string text;
  return FormatUseTimeWeek(*week, text) && platform::PublishFile(file, text);
}

}  // namespace orvel::common
