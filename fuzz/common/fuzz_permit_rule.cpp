// Permit-file rule lines and their address patterns (mailbox files that the
// account tools write from what users enter).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/mailbox/permit_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string_view line = input.substr(0, split);
  const std::string_view address =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const orvel::common::PermitRule rule = orvel::common::ParsePermitRule(line);
  orvel::common::PermitPatternMatches(rule.pattern, address);
  orvel::common::PermitPatternMatches(line, address);
  return 0;
}
