// The argument readers behind APPEND and COPY on any bytes: strings (atoms,
// quoted strings, literals), flag lists and the date-time. Besides "no
// crash": a list's words hold no blank, parenthesis or quote; a reader that
// refuses stays where it was; a date-time that is read names a moment
// between the years 0 and 9999 (zones of up to 99 hours aside).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/net/imap_command_reader.h"
#include "imap4/command_line.h"
#include "imap4/date_time_argument.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 2048) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::time_t when = 0;
  if (orvel::imap4::ParseDateTimeArgument(input, when)) {
    Check(when >= -62167219200 - 5 * 86400 && when <= 253402300799 + 5 * 86400);
  }

  // The command: "t APPEND " and the input, with a literal cut out of it
  // where the first byte says.
  orvel::common::ImapCommand command;
  command.text = "t APPEND " + std::string(input) + "\r\n";
  const std::size_t offset = 9 + data[0] % (input.size() + 1);
  const std::size_t length = std::min<std::size_t>(data[0] / 16, command.text.size() - 2 - offset);
  if (data[0] % 3 == 0 && offset + length <= command.text.size() - 2) {
    command.literals.push_back({offset, length});
  }
  const orvel::imap4::CommandLine line = orvel::imap4::SplitCommand(command);
  if (!line.arguments) return 0;
  orvel::imap4::ArgumentReader args(command, line);
  for (int step = 0; step < 8 && !args.AtEnd(); ++step) {
    std::vector<std::string> words;
    std::string value;
    if (args.NextIs('(') && args.ReadList(words)) {
      for (const std::string& word : words) {
        Check(!word.empty());
        Check(word.find_first_of(" ()\"") == std::string::npos);
      }
    } else if (!args.ReadString(value)) {
      // A refusal leaves the reader where it was: the same refusal again.
      Check(!args.ReadString(value));
      break;
    }
  }
  return 0;
}
