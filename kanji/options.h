// Option words of the converter: the normal option letters, the "-nkf"
// compatibility mode and the default options of the QKC environment variable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kanji/converter_state.h"

namespace orvel::kanji {

// Normal mode: begins with "-" and its second character is not "-" ("-"
// alone is an option word). nkf mode: any word that begins with "-".
bool IsConverterOption(std::string_view word, bool nkf_mode);

// Applies the letters of one option word; in normal mode an invalid letter
// fails the state with "CodeConvertor: Invalid command line option: '%c'".
bool ApplyOptionWord(ConverterState& st, std::string_view word);

// Applies the option words among the blank- or tab-separated words of the
// QKC value; other words are ignored.
bool ApplyQkc(ConverterState& st, std::string_view value);

// Sets up the state from an argument vector (element 0 ignored): nkf mode,
// the console test of file mode, QKC, then the option words. The elements
// from the first one that is not an option word are returned in `operands`.
bool ParseArguments(ConverterState& st, int argc, const char* const argv[], bool file_mode,
                    std::vector<std::string_view>& operands);

// An operand that begins with "--" loses its first "-".
std::string_view OperandText(std::string_view operand);

}  // namespace orvel::kanji
