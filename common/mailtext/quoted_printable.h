// Quoted-printable as it appears in encoded words: "=XX" escapes, "_" for a
// blank, and decimal character entities ("&#NN;" or "&#NNN;") that some
// mailers put in Q words.
#pragma once

#include <string>
#include <string_view>

namespace orvel::common {

// "&#" with two or three characters and ";" gives the byte of that decimal
// value (modulo 256; the digits are not checked); "=" and two hex digits
// (either case) give that byte, any other "=" stays; "_" becomes a blank; a
// trailing "?=" of the result is removed.
std::string DecodeQuotedPrintable(std::string_view text);

}  // namespace orvel::common
