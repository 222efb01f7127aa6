/*
 * Tests and escapes client text byte by byte. HasControlCharacter and the escaping functions share
 * IsControl, so text that passes the test comes through EscapeControlCharacters unchanged.
 */
#include "common/mailtext/client_text.h"

#include "platform/text/hex_digit.h"

namespace orvel::common {

namespace {

// A tab is taken as a blank.
bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

}  // namespace

std::string_view WithoutLineEnd(std::string_view line) {
  // The LF has to go first, or the CR before it would not be last. At most one line end is
  // removed.
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

bool HasControlCharacter(std::string_view text) {
  for (const char ch : text) {
    if (IsControl(static_cast<unsigned char>(ch))) return true;
  }
  return false;
}

namespace {

std::string Escaped(std::string_view text, bool eight_bit) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, a byte such as 0xE9 would be negative and pass for a control
    // character.
    const auto c = static_cast<unsigned char>(ch);
    if (!IsControl(c) && (!eight_bit || c < 0x80)) {
      out += ch;
      continue;
    }
    out += "\\x";
    out += platform::LowerHex(&c, 1);
  }
  return out;
}

}  // namespace

std::string EscapeControlCharacters(std::string_view text) { return Escaped(text, false); }

std::string EscapeForReply(std::string_view text) { return Escaped(text, true); }

bool HasEightBitByte(std::string_view text) {
  for (const char ch : text) {
    if (static_cast<unsigned char>(ch) > 0x7f) return true;
  }
  return false;
}

}  // namespace orvel::common
