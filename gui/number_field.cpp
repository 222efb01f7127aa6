/*
 * Converts between field text and 32-bit numbers, refusing bad text instead of clamping it.
 */
#include "gui/number_field.h"

namespace orvel::gui {

std::optional<std::uint32_t> ParseUnsignedField(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so value never passes 42949672959 and cannot wrap; 4294967296 is
    // refused at its last digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string UnsignedFieldText(std::uint32_t value) { return std::to_string(value); }

}  // namespace orvel::gui
