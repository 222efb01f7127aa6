#include "imap4/mailbox_name.h"

#include <cstdint>
#include <vector>

namespace orvel::imap4 {

namespace {

// The value of a modified BASE64 digit, -1 for any other byte.
int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

// One shifted run (the digits between "&" and "-"): whole UTF-16 units,
// zero padding bits, surrogates in pairs, nothing that US-ASCII could
// have said itself.
bool IsShiftedRun(std::string_view digits) {
  std::uint32_t bits = 0;
  int held = 0;
  std::vector<std::uint16_t> units;
  for (const char c : digits) {
    const int value = DigitValue(c);
    if (value < 0) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 16) {
      held -= 16;
      units.push_back(static_cast<std::uint16_t>((bits >> held) & 0xFFFFu));
    }
  }
  // What is left over is padding: fewer than 6 bits, all zero.
  if (units.empty() || held >= 6 || (bits & ((1u << held) - 1u)) != 0) return false;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint16_t u = units[i];
    // Printable US-ASCII needs no encoding; control characters (C0, DEL,
    // C1) are in no name.
    if (u <= 0x9F) return false;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsModifiedUtf7Name(std::string_view level) {
  for (std::size_t i = 0; i < level.size(); ++i) {
    const char c = level[i];
    if (c < 0x20 || c > 0x7E || c == '*' || c == '%') return false;
    if (c != '&') continue;
    const std::size_t end = level.find('-', i + 1);
    if (end == std::string_view::npos) return false;
    if (end > i + 1 && !IsShiftedRun(level.substr(i + 1, end - i - 1))) return false;
    i = end;
  }
  return true;
}

}  // namespace orvel::imap4
