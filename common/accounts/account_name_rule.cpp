/*
 * Tries a proposed account name against the rules one by one and stops at the first one broken;
 * the yes-or-no form reduces that answer to 1 or 0.
 */
#include "common/accounts/account_name_rule.h"

namespace orvel::common {

AccountNameFault FindAccountNameFault(std::string_view name, std::uint32_t dot_rule) {
  constexpr std::string_view kRefused = "@\"/\\[];:|=,+*?<>";
  if (name.empty()) return AccountNameFault::kEmpty;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte > 126 || kRefused.find(c) != std::string_view::npos)
      return AccountNameFault::kBadCharacter;
  }
  // Comes before the trailing-blank rule, which would otherwise claim a name such as "  ".
  if (name.find_first_not_of(' ') == std::string_view::npos) return AccountNameFault::kOnlyBlanks;
  if (name == ".") return AccountNameFault::kOnlyPeriod;
  if (dot_rule != 0) {
    // front() and back() need a non-empty name, which the first check guarantees.
    if (name.front() == '.') return AccountNameFault::kPeriodHead;
    if (name.back() == '.') return AccountNameFault::kPeriodEnd;
    if (name.find("..") != std::string_view::npos) return AccountNameFault::kPeriodRun;
  }
  if (name.back() == ' ') return AccountNameFault::kTrailingBlank;
  return AccountNameFault::kNone;
}

int IsValidAccountName(std::string_view name, std::uint32_t dot_rule) {
  return FindAccountNameFault(name, dot_rule) == AccountNameFault::kNone ? 1 : 0;
}

}  // namespace orvel::common
