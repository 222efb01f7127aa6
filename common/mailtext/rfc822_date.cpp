/*
 * Builds mail date texts from a moment. Each path first breaks the moment down into local fields
 * and an offset in seconds, and FormatDate then prints both. The standard-time path takes daylight
 * saving off the fields and the offset together, so the text still names the same moment.
 */
#include "common/mailtext/rfc822_date.h"

#include <cstdio>
#include <cstdlib>

namespace orvel::common {

namespace {

// The date text of broken-down time `local` whose offset from UTC is
// `offset_seconds`.
std::string FormatDate(const std::tm& local, long offset_seconds) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Whole minutes only: 19800 seconds are 330 minutes, so "+0530"; an offset under a minute stays
  // "GMT". The cap of 1439 (23:59) keeps the zone at four digits.
  long minutes = offset_seconds / 60;
  char zone[8] = "GMT";
  if (minutes != 0) {
    char sign = minutes < 0 ? '-' : '+';
    minutes = std::labs(minutes);
    if (minutes > 1439) minutes = 1439;
    std::snprintf(zone, sizeof zone, "%c%02ld%02ld", sign, minutes / 60, minutes % 60);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%3s, %02d %3s %04d %02d:%02d:%02d %s", kDays[local.tm_wday % 7],
                local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec, zone);
  return text;
}

}  // namespace

std::string FormatRfc822Date(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return {};
  return FormatDate(local, local.tm_gmtoff);
}

std::tm LocalStandardTime(std::time_t when, long* standard_offset) {
  std::tm local{};
  // On failure *standard_offset is not written, so a caller should set it beforehand.
  if (localtime_r(&when, &local) == nullptr) return local;
  // Daylight time counts as one hour: 7200 in summer gives a standard offset of 3600.
  const long offset = local.tm_gmtoff - (local.tm_isdst > 0 ? 3600 : 0);
  if (standard_offset != nullptr) *standard_offset = offset;
  if (local.tm_isdst <= 0) return local;
  // Adding the offset and reading the sum as UTC gives the standard-time fields. The resulting tm
  // describes itself as UTC, so the real offset travels only through standard_offset.
  const std::time_t shifted = when + offset;
  std::tm standard{};
  gmtime_r(&shifted, &standard);
  return standard;
}

std::string FormatRfc822StandardDate(std::time_t when) {
  long offset = 0;
  const std::tm standard = LocalStandardTime(when, &offset);
  return FormatDate(standard, offset);
}

std::string MakeRfc822Date(std::chrono::system_clock::time_point* utcNow) {
  auto now = std::chrono::system_clock::now();
  if (utcNow != nullptr) *utcNow = now;
  return FormatRfc822Date(std::chrono::system_clock::to_time_t(now));
}

}  // namespace orvel::common
