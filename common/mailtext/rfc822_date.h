// Mail dates: "%3s, %02d %3s %04d %02d:%02d:%02d %s" in local time, the zone
// being the local offset from UTC (daylight time included) as a sign and
// four digits, or "GMT" when the offset is zero.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace orvel::common {

// The date text of a moment, in the process's local time zone.
std::string FormatRfc822Date(std::time_t when);

// The date text of now; when utcNow is given, it receives the moment used.
std::string MakeRfc822Date(std::chrono::system_clock::time_point* utcNow = nullptr);

// Local standard time: the local time of a moment with daylight saving time
// taken off, and the zone's standard offset from UTC in seconds.
std::tm LocalStandardTime(std::time_t when, long* standard_offset = nullptr);

// The date text of a moment in local standard time, the zone being the
// standard offset (daylight time never shows).
std::string FormatRfc822StandardDate(std::time_t when);

}  // namespace orvel::common
