// Kanji code converter: detects whether a Japanese text is written in JIS
// (ISO-2022-JP), Shift-JIS or EUC-JP and converts it to another of them.
//
// Both entry points are driven like a command-line tool: argv[0] is ignored,
// option words ("-s", "-j", "-e", ...) follow, then the operands. Default
// options come from the environment variable QKC. Every failure is returned
// as a message beginning "CodeConvertor: " (or "qkc: " for system errors in
// file mode); nothing is printed and the process is never ended. Calls share
// no state and may run on several threads at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::kanji {

// String mode: converts the one text operand into `out` (zero-terminated).
// `out` may be the very buffer that holds the text (in-place conversion).
// Returns true on success; on failure `out` is left untouched and `message`
// holds the reason. Texts of 65,536 bytes or more, and results longer than
// 65,535 bytes, are refused.
bool CodeConvertString(int argc, const char* const argv[], char* out, std::size_t outSize,
                       std::string& message);

// String mode for std::string callers: converts `text` in place with one
// option word (for example "-s" or "-j"; empty for the defaults). The whole
// text is converted, even when it begins with "-" or holds zero bytes. On
// failure `text` is left unchanged.
bool CodeConvertString(std::string_view option, std::string& text, std::string& message);

// File mode: converts each file operand in place (through a temporary file in
// the same folder, renamed over the original), or writes the converted text to
// standard output when that is not a terminal or "-O" is given; without file
// operands, standard input is converted to standard output. Files that need no
// conversion are skipped silently. Returns true on success.
bool CodeConvertFiles(int argc, const char* const argv[], std::string& message);

}  // namespace orvel::kanji
