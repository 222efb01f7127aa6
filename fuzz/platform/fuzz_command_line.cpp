// Command lines from settings split into argument vectors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/process/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto args = orvel::platform::SplitCommandLine(line);
  // Splitting only removes characters: the arguments never hold more than
  // the line did.
  std::size_t total = 0;
  for (const auto& a : args) total += a.size();
  if (total > size) std::abort();
  return 0;
}
