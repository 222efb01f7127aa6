/*
 * Reads the text from left to right with one position, which the helpers advance only when they
 * match, then checks the ranges and turns local time and zone into UTC seconds. The result is
 * written only after every check has passed, so a refused text leaves the caller's value as it
 * was.
 */
#include "imap4/date_time_argument.h"

#include <chrono>

#include "platform/text/ascii_case.h"

namespace orvel::imap4 {

namespace {

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Exactly `digits` decimal digits at `pos`.
bool Number(std::string_view text, std::size_t& pos, std::size_t digits, int& value) {
  if (pos + digits > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += digits;
  return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

bool ParseDateTimeArgument(std::string_view text, std::time_t& when) {
  std::size_t pos = 0;
  if (!text.empty() && text.front() == ' ') pos = 1;
  int day = 0;
  // The second character decides between one and two day digits: "7-Jul" has "-" there, "17-Jul" a
  // digit. After a leading blank just one digit is read.
  const bool two = text.size() > pos + 1 && text[pos + 1] >= '0' && text[pos + 1] <= '9';
  if (!Number(text, pos, (two && pos == 0) ? 2 : 1, day) || !Expect(text, pos, '-')) return false;
  if (pos + 3 > text.size()) return false;
  unsigned month = 0;
  for (unsigned m = 0; m < 12; ++m)
    if (platform::EqualNoCase(text.substr(pos, 3), kMonths[m])) month = m + 1;
  if (month == 0) return false;
  pos += 3;
  int year = 0, hour = 0, minute = 0, second = 0, zone = 0;
  if (!Expect(text, pos, '-') || !Number(text, pos, 4, year) || !Expect(text, pos, ' ') ||
      !Number(text, pos, 2, hour) || !Expect(text, pos, ':') || !Number(text, pos, 2, minute) ||
      !Expect(text, pos, ':') || !Number(text, pos, 2, second) || !Expect(text, pos, ' ') ||
      pos >= text.size()) {
    return false;
  }
  const char sign = text[pos++];
  if ((sign != '+' && sign != '-') || !Number(text, pos, 4, zone) || pos != text.size()) {
    return false;
  }
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // ok() refuses days such as 30 February. Second 60 is let through for a leap second and counts
  // as the first second of the next minute.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60 || zone % 100 > 59) return false;
  // The zone is hours and minutes in one number: -0700 reads as 700, that is 7 * 60 minutes, and
  // gives an offset of -25200 seconds. Subtracting it below turns 02:44:25 into 09:44:25 UTC.
  const long offset = (zone / 100 * 60L + zone % 100) * 60L * (sign == '-' ? -1 : 1);
  const auto days = std::chrono::sys_days(date).time_since_epoch().count();
  when = static_cast<std::time_t>(days * 86400L + hour * 3600L + minute * 60L + second - offset);
  return true;
}

}  // namespace orvel::imap4
