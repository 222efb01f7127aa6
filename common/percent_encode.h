// Percent-encoding of every byte, for the subjects of mailto: links.
#pragma once

#include <string>
#include <string_view>

namespace orvel::common {

// "%" and two upper-case hex digits for every byte, letters and digits
// included.
std::string PercentEncode(std::string_view bytes);

}  // namespace orvel::common
