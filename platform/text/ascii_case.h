#pragma once

#include <string>
#include <string_view>

namespace orvel::platform {

// Case folding of the ASCII letters only: every other byte (digits,
// punctuation, bytes of multi-byte characters) compares as it is.
char AsciiLower(char c);
std::string LowerCopy(std::string_view text);
bool EqualNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Order without regard to ASCII case (shorter first on a common prefix).
bool LessNoCase(std::string_view a, std::string_view b);

// A transparent comparator for maps and sets keyed without regard to case.
struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return LessNoCase(a, b); }
};

}  // namespace orvel::platform
