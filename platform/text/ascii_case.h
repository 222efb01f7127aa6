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

}  // namespace orvel::platform
