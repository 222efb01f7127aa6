// Pipe names, whose host part may come from a host list file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/pipe/pipe_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  orvel::platform::PipeName parsed;
  if (orvel::platform::ParsePipeName(text, &parsed)) {
    // An accepted name always stays inside the pipe folder.
    if (parsed.name.empty() || parsed.name == "." || parsed.name == ".." ||
        parsed.name.find('/') != std::string::npos || parsed.name.find('\0') != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
