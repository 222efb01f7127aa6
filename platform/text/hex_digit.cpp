/*
 * Converts between bytes and hexadecimal digits.
 */
#include "platform/text/hex_digit.h"

namespace orvel::platform {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The high four bits come first, so 0xAF appends "af". What out already holds is kept, which lets
// LowerHex build its text byte by byte.
void AppendLowerHex(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

std::string LowerHex(const unsigned char* data, std::size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) AppendLowerHex(out, data[i]);
  return out;
}

}  // namespace orvel::platform
