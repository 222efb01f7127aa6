// POP3 command lines from clients: the verb, the numbers, TOP's arguments,
// the echoes and the masked form the logs show. Any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/mailtext/client_text.h"
#include "pop3/command_parse.h"
#include "pop3/pop3_log.h"

using namespace orvel::pop3;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::string_view verb = CommandVerb(line);
  if (verb.size() > line.size() || verb.find_first_of(" \r\n") != std::string_view::npos) __builtin_trap();
  NumberAt(line, 5);
  NumberAt(line, size + 3);
  long message = 0, lines = 0;
  TopArguments(line, message, lines);
  if (lines < 0) __builtin_trap();
  HasArgument(line);
  // The echo shows at most 80 bytes of the line, each control character
  // as its four-character escape, and never a control character itself.
  const std::string echo = UnknownEcho(line);
  if (echo.size() > 4 * 80 || orvel::common::HasControlCharacter(echo)) __builtin_trap();
  if (RestAfterBlank(line, 64).size() > 64) __builtin_trap();
  // A password never shows in the masked form.
  const std::string masked = MaskCommandForLog(line);
  if (masked.size() >= 4 && (masked.compare(0, 4, "PASS") == 0) && masked != "PASS ****") __builtin_trap();
  return 0;
}
