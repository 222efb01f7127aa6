// Taking a POP3 command line apart. Every function here works on text from
// the client and never reads outside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::pop3 {

// The line without its line end: cut at the first CR or LF.
std::string_view CutAtLineEnd(std::string_view line);

// The verb: the text up to the first blank, CR or LF.
std::string_view CommandVerb(std::string_view line);

// The text after the first blank ("" without one), at most `limit` bytes.
std::string RestAfterBlank(std::string_view line, std::size_t limit);

// The number written from `offset` on, read as the C library's atoi reads:
// leading blanks, an optional sign, the digits that follow. 0 when there
// are none; values beyond a long's range are clamped.
long NumberAt(std::string_view line, std::size_t offset);

// TOP's two numbers: the message from the fifth character, the line count
// after it (0 when missing or negative).
void TopArguments(std::string_view line, long& message, long& lines);

// True when the line holds an argument after the verb: any text after a
// blank other than blanks at the very end.
bool HasArgument(std::string_view line);

// The unknown-command echo: cut at the first CR or LF and at 80 bytes,
// control characters and 8-bit bytes escaped.
std::string UnknownEcho(std::string_view line);

}  // namespace orvel::pop3
