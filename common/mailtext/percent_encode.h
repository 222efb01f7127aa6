// Percent-encoding: of every byte (the subjects of mailto: links), or of
// every byte but the unreserved characters of RFC 3986 (parts of a URI,
// form and query values such as a token handed to a token endpoint).
#pragma once

#include <string>
#include <string_view>

namespace orvel::common {

// "%" and two upper-case hex digits for every byte, letters and digits
// included.
std::string PercentEncode(std::string_view bytes);

// A part of a URI: every byte but the unreserved characters (letters,
// digits, "-", ".", "_", "~") and those of `keep` as "%" and two hex digits.
std::string PercentEncodeUriPart(std::string_view bytes, std::string_view keep = {});

}  // namespace orvel::common
