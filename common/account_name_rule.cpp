/*
 * Decides whether a text may serve as an account name, answering 1 or 0.
 */
#include "common/account_name_rule.h"

namespace orvel::common {

int IsValidAccountName(std::string_view name, std::uint32_t dot_rule) {
  constexpr std::string_view kRefused = "@\"/\\[];:|=,+*?<>";
  if (name.empty() || name == "." || name.find_first_not_of(' ') == std::string_view::npos)
    return 0;
  for (const char c : name) {
    // The cast matters where char is signed: bytes above 127 would otherwise compare as negative.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte > 126 || kRefused.find(c) != std::string_view::npos) return 0;
  }
  if (name.back() == ' ') return 0;
  // Without this rule "a..b" and ".a" pass; a lone "." is refused either way.
  if (dot_rule != 0 &&
      (name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos))
    return 0;
  return 1;
}

}  // namespace orvel::common
