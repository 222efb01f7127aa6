// The date-time argument of the protocol ("17-Jul-1996 02:44:25 -0700"):
// the day (one or two digits, or a blank and one digit), the English month
// abbreviation in any case, the year, the time and the zone as a sign and
// four digits.
#pragma once

#include <ctime>
#include <string_view>

namespace orvel::imap4 {

// The moment `text` names; false for text of another form or out of range.
bool ParseDateTimeArgument(std::string_view text, std::time_t& when);

}  // namespace orvel::imap4
