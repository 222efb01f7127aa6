/*
 * Judges a name by its bytes alone, without asking the file system.
 */
#include "platform/files/safe_name.h"

namespace orvel::platform {

bool IsSafeName(std::string_view name, const SafeNameRules& rules) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.size() > rules.max_length) return false;
  if (rules.refuse_leading_dash && name.front() == '-') return false;
  for (char ch : name) {
    // Where char is signed, byte 0x83 would be negative and refused as below 0x20.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

}  // namespace orvel::platform
