// Text that came from a client. A command line is judged whole: one that
// holds a NUL or another control character is refused before any handler
// sees it, because the handlers (and the files and logs behind them) stop
// at such bytes and would act on part of what the client sent. Whatever of
// a client's text a reply or a log line quotes is shown with its control
// characters escaped, so it can neither start a line of its own nor reach a
// terminal as a control code.
#pragma once

#include <string>
#include <string_view>

namespace orvel::common {

// The line without its line end (a final LF, or CR LF).
std::string_view WithoutLineEnd(std::string_view line);

// True when the text holds a NUL or another control character (0x00-0x1F,
// 0x7F); a tab counts as a blank. A command line is judged without its line
// end: HasControlCharacter(WithoutLineEnd(line)).
bool HasControlCharacter(std::string_view text);

// The text with every control character but the tab (0x00-0x08,
// 0x0A-0x1F, 0x7F) written as "\x" and two lower-case hex digits.
std::string EscapeControlCharacters(std::string_view text);

// True when the text holds a byte above 0x7F.
bool HasEightBitByte(std::string_view text);

// A client's text as a POP3 or IMAP reply quotes it: replies are 7-bit
// text, so the bytes above 0x7F are written as "\x" and two hex digits
// too, besides the control characters.
std::string EscapeForReply(std::string_view text);

}  // namespace orvel::common
