/*
 * Reads a leading decimal number and clamps it to the result type, with the int version narrowing
 * the 64-bit one.
 */
#include "platform/text/decimal_text.h"

#include <limits>

namespace orvel::platform {

std::int64_t LeadingInt64(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Tests before multiplying, so value never overflows: after 922337203685477580 a 7 still fits
    // and gives the maximum, while an 8 saturates. With a minus sign that 8 gives the minimum,
    // which is the exact value.
    if (value > (kMax - digit) / 10) {
      saturated = true;
      continue;
    }
    value = value * 10 + digit;
  }
  if (saturated) return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
  return negative ? -value : value;
}

int LeadingInt(std::string_view text) {
  const std::int64_t value = LeadingInt64(text);
  // "3000000000" fits 64 bits but comes back as the largest int, 2147483647.
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace orvel::platform
