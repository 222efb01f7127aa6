// Numbers in settings files and command-line options, read the way the C
// library's atoi reads them, but with a defined result for every text.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvel::platform {

// Leading blanks and tabs, an optional sign, then decimal digits up to the
// first other character; no digits give 0. A number beyond the range of the
// result saturates at its limit instead of overflowing.
int LeadingInt(std::string_view text);
std::int64_t LeadingInt64(std::string_view text);

}  // namespace orvel::platform
