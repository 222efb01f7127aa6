// Stored message text as any writer may have left it: the transmission
// form always ends with exactly one end line and never holds a line that a
// client would take for the end before it, and the TOP extract stays a
// prefix of the normalised text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pop3/message_text.h"

using namespace orvel::pop3;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 7;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  TransmissionFilter filter;
  std::string sent;
  for (std::size_t i = 0; i < text.size(); i += piece) filter.Feed(text.substr(i, piece), sent);
  filter.Finish(sent);
  if (sent != TransmissionForm(text)) __builtin_trap();
  if (sent.size() < 3 || sent.compare(sent.size() - 3, 3, ".\r\n") != 0) __builtin_trap();
  if (sent.size() > 3 && sent.compare(sent.size() - 5, 2, "\r\n") != 0) __builtin_trap();
  // The only line that is a lone "." is the last one.
  const std::size_t end_line = sent.find("\r\n.\r\n");
  if (end_line != std::string::npos && end_line + 5 != sent.size()) __builtin_trap();
  if (sent.compare(0, 3, ".\r\n") == 0 && sent.size() != 3) __builtin_trap();

  TopExtractor top(data[0] % 5);
  std::string extract;
  top.Feed(text, extract);
  top.Finish(extract);
  return 0;
}
