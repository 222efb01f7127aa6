// The formatter of template lines. A template line that holds a mark is a
// printf-style format for the mark's values; this is our own reading of
// that format, so that nothing a template says can make the program read a
// value it was not given or write anywhere but the output:
// - "%%" is one "%";
// - "%s" takes a text (a number prints as its decimal digits), "%d" and
//   "%i" a signed number, "%u", "%x", "%X" and "%o" an unsigned one, each
//   with the flags "-", "+", " ", "#", "0", a width and a precision of at
//   most kMaxFormatWidth; the length "ll", "I64" or "q" takes the number
//   whole, none (or "h", "l", "I32") its low 32 bits;
// - each of these conversions uses up the next value; one whose value is
//   missing, or a number conversion given a text, is printed as it stands;
// - any other conversion ("%n", "%p", "%f", "%c", a "*" width ...) is
//   printed as it stands and uses up nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvel::usercgi {

inline constexpr int kMaxFormatWidth = 1024;

struct FormatArg {
  enum class Kind : std::uint8_t { kText, kInt32, kInt64 };
  Kind kind = Kind::kText;
  std::string text;
  std::int64_t number = 0;

  static FormatArg Text(std::string value) { return {Kind::kText, std::move(value), 0}; }
  static FormatArg Int32(std::int32_t value) { return {Kind::kInt32, {}, value}; }
  static FormatArg Int64(std::int64_t value) { return {Kind::kInt64, {}, value}; }
};

// Appends the line with its conversions filled from `args` to `out`.
void FormatTemplateLine(std::string_view format, std::span<const FormatArg> args, std::string& out);

}  // namespace orvel::usercgi
