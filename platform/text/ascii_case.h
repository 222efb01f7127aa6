#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::platform {

// Case folding of the ASCII letters only: every other byte (digits,
// punctuation, bytes of multi-byte characters) compares as it is.
char AsciiLower(char c);
char AsciiUpper(char c);
std::string LowerCopy(std::string_view text);
std::string UpperCopy(std::string_view text);
bool EqualNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
// Position of the first occurrence of `searched` in `text`; npos when there
// is none or `searched` is empty.
std::size_t FindNoCase(std::string_view text, std::string_view searched);
// FindNoCase found it.
bool ContainsNoCase(std::string_view text, std::string_view searched);
// Order without regard to ASCII case (shorter first on a common prefix).
bool LessNoCase(std::string_view a, std::string_view b);

// A transparent comparator for maps and sets keyed without regard to case.
struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return LessNoCase(a, b); }
};

}  // namespace orvel::platform
