// usetime.dat: the weekly time windows in which a mailbox may be used.
//
// One rule per line: characters 1-3 an English weekday abbreviation (any
// case), character 4 a separator, then an optional range "H:M-H[:M]" (or
// "H:M", meaning that minute and the next). A line whose part from character
// 5 holds no ":" allows the whole day. Start and end minutes are included.
#pragma once

#include <array>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/mailbox/mailbox_settings.h"

namespace orvel::common {

// 1 when one usetime.dat line allows the moment (weekday and minute of the
// day of `now`, local time), else 0.
int UseTimeLineAllows(std::string_view line, const std::tm& now);

// 1 when the file allows the moment or cannot be opened; 0 when it exists
// and no line allows it.
int UseTimeFileAllows(const std::filesystem::path& file, const std::tm& now);

// CheckUseTime: 1 when the mailbox of user (with `domain` added when the user
// has no "@") may be used at `now`; a mailbox without a usetime.dat, and an
// address without a mailbox, may always be used.
int CheckUseTime(const MailboxSettings& s, std::string_view user, std::string_view domain,
                 const std::tm& now);
// The same at the current local time.
int CheckUseTime(const MailboxSettings& s, std::string_view user, std::string_view domain);

// The week as the administration programs edit it: per weekday, Sunday
// first, whether the day is allowed and its start and end times as text.
struct UseTimeDay {
  bool enabled = false;
  std::string start;
  std::string end;
};
using UseTimeWeek = std::array<UseTimeDay, 7>;

// Reads a file into the week: a line (up to 255 characters) beginning with
// a weekday abbreviation (any case) allows that day; when the text after
// its fourth character holds "-", the text before it is the start and the
// text after it the end. False (the week cleared) when the file cannot be
// opened.
bool ReadUseTimeWeek(const std::filesystem::path& file, UseTimeWeek& week);

// True for a time the rule lines above read as one: "H:MM" or "HH:MM", hour
// 0-23, minute 0-59. (Text without ":" would make the day whole.)
bool IsUseTimeClock(std::string_view text);

// The file's text for the week: per allowed day "Sun,<start>-<end>", or
// "Sun" alone when a time is missing, one per line with CR LF between them
// and none after the last. False (text empty) when a time is not a clock
// time (IsUseTimeClock).
bool FormatUseTimeWeek(const UseTimeWeek& week, std::string& text);

// Publishes the week as the file (FormatUseTimeWeek; a week with no day
// allowed makes an empty file, which allows no time), or removes the file
// when `week` is null (no limitation). False, with the file as it was,
// when a time is refused or the file cannot be written or removed.
[[nodiscard]] bool WriteUseTimeFile(const std::filesystem::path& file, const UseTimeWeek* week);

}  // namespace orvel::common
