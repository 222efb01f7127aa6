// Percent-encoding: of every byte (the subjects of mailto: links), or of
// every byte but the unreserved characters of RFC 3986 (form and query
// values, such as a token handed to a token endpoint).
#pragma once

#include <string>
#include <string_view>

namespace orvel::common {

// "%" and two upper-case hex digits for every byte, letters and digits
// included.
std::string PercentEncode(std::string_view bytes);

// Letters, digits and "-", ".", "_", "~" unchanged; every other byte as "%"
// and two upper-case hex digits.
std::string PercentEncodeValue(std::string_view bytes);

}  // namespace orvel::common
