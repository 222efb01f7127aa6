// String mode: one text converted in memory.
#include <cstring>
#include <vector>

#include "kanji/conversion.h"
#include "kanji/kanji.h"
#include "kanji/options.h"

namespace orvel::kanji {

namespace {

// Converts one text with the options already in `st`; the result (without
// its terminating zero) goes to `result`.
bool ConvertText(ConverterState& st, std::string_view text, std::string& result, std::string& message) {
  if (!AllocateBuffers(st)) {
    message = st.error;
    return false;
  }
  if (text.size() >= kBufferSize) {
    message = "CodeConvertor: Text too long";
    return false;
  }
  std::memcpy(st.in_buf.data(), text.data(), text.size());
  st.in_end = text.size();
  st.in_eof = true;
  const auto* bytes = st.in_buf.data();
  if (PrepareConversion(st, bytes, text.size())) {
    RunConversion(st);
    if (st.failed) {
      message = st.error;
      return false;
    }
    result.assign(reinterpret_cast<const char*>(st.out_buf.data()), st.out_pos);
  } else {
    result.assign(text);
  }
  return true;
}

bool CheckOperands(ConverterState& st, const std::vector<std::string_view>& operands, std::string& message) {
  // There is no standard input to read in memory.
  if (operands.empty() || st.FromStdin) {
    message = "CodeConvertor: No text to convert";
    return false;
  }
  if (operands.size() > 1) {
    message = "CodeConvertor: Only one text can be converted at a time";
    return false;
  }
  return true;
}

}  // namespace

bool CodeConvertString(int argc, const char* const argv[], char* out, std::size_t outSize,
                       std::string& message) {
  message.clear();
  ConverterState st;
  std::vector<std::string_view> operands;
  if (!ParseArguments(st, argc, argv, /*file_mode=*/false, operands)) {
    message = st.error;
    return false;
  }
  if (!CheckOperands(st, operands, message)) return false;
  std::string result;
  if (!ConvertText(st, OperandText(operands[0]), result, message)) return false;
  if (out == nullptr || result.size() + 1 > outSize) {
    message = "CodeConvertor: Output buffer too small";
    return false;
  }
  std::memcpy(out, result.data(), result.size());
  out[result.size()] = '\0';
  return true;
}

bool CodeConvertString(std::string_view option, std::string& text, std::string& message) {
  message.clear();
  // The text is handed over as the operand itself, never through the
  // argument vector, so a text that begins with "-" is not read as options
  // and one that begins with "--" keeps both dashes.
  const std::string word(option);
  const char* argv[] = {"", word.c_str()};
  ConverterState st;
  std::vector<std::string_view> operands;
  if (!ParseArguments(st, word.empty() ? 1 : 2, argv, /*file_mode=*/false, operands)) {
    message = st.error;
    return false;
  }
  if (!operands.empty() || st.FromStdin) {
    message = "CodeConvertor: Not an option word: '" + word + "'";
    return false;
  }
  std::string result;
  if (!ConvertText(st, text, result, message)) return false;
  text = std::move(result);
  return true;
}

}  // namespace orvel::kanji
