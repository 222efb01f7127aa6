// usetime.dat: the weekly time windows in which a mailbox may be used.
//
// One rule per line: characters 1-3 an English weekday abbreviation (any
// case), character 4 a separator, then an optional range "H:M-H[:M]" (or
// "H:M", meaning that minute and the next). A line whose part from character
// 5 holds no ":" allows the whole day. Start and end minutes are included.
#pragma once

#include <ctime>
#include <filesystem>
#include <string_view>

#include "common/mailbox_settings.h"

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

}  // namespace orvel::common
