/*
 * Decodes the text of encoded words in one pass from left to right, one output byte for each
 * escape or ordinary character, then drops a closing "?=".
 */
#include "common/mailtext/quoted_printable.h"

#include "platform/text/hex_digit.h"

namespace orvel::common {

using platform::HexDigit;

namespace {

// The value of unchecked decimal digits, as byte arithmetic gives it.
char DecimalByte(std::string_view digits) {
  // "300" gives 300 & 0xFF = 44; the unsigned sum wraps instead of overflowing when a character is
  // no digit.
  unsigned v = 0;
  for (char d : digits) v = v * 10 + static_cast<unsigned>(static_cast<unsigned char>(d) - '0');
  return static_cast<char>(v & 0xFF);
}

}  // namespace

std::string DecodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c == '&' && i + 1 < n && text[i + 1] == '#') {
      // The two-character form is tried first. Adding 4 lands on the ";", which the loop's own ++i
      // then passes.
      if (i + 4 < n && text[i + 4] == ';') {
        out.push_back(DecimalByte(text.substr(i + 2, 2)));
        i += 4;
        continue;
      }
      if (i + 5 < n && text[i + 5] == ';') {
        out.push_back(DecimalByte(text.substr(i + 2, 3)));
        i += 5;
        continue;
      }
    }
    if (c == '=' && i + 2 < n) {
      int hi = HexDigit(text[i + 1]);
      int lo = HexDigit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi << 4 | lo));
        i += 2;
        continue;
      }
    }
    // Only a literal "_" becomes a blank; "=5F" was pushed above and stays an underscore.
    out.push_back(c == '_' ? ' ' : c);
  }
  if (out.ends_with("?=")) out.resize(out.size() - 2);
  return out;
}

}  // namespace orvel::common
