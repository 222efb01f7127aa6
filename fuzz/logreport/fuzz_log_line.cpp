// Log lines, which hold text clients chose (senders, user names, HELO
// names): what each type and mode counts. The first byte picks the type and
// mode, the rest is the line. Every key is text of the line (time slots
// aside) and never longer than the line limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "logreport/line_keys.h"

using namespace orvel::logreport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int type = data[0] % 10;
  const CountMode mode = CountModeOf((data[0] / 10) % 3);
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
  const LineCount count = CountLogLine(type, mode, line);
  if (!count.counted && (!count.from.empty() || !count.to.empty())) __builtin_trap();
  const std::string_view limited = line.substr(0, kLogLineLimit);
  for (const auto* keys : {&count.from, &count.to}) {
    for (const std::string& key : *keys) {
      if (key.size() > kLogLineLimit) __builtin_trap();
      if (mode != kByTime && limited.find(key) == std::string_view::npos) __builtin_trap();
    }
  }
  std::string slot;
  if (TimeSlotOfLine(line, slot) && (slot.size() != 5 || slot[2] != ' ' || slot[4] != '0')) __builtin_trap();
  return 0;
}
