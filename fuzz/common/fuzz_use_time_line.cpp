// usetime.dat lines and list-tag patterns: short texts of the mailbox and
// list settings, parsed for every message.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "common/lists/mailing_list.h"
#include "common/mailbox/use_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::tm now{};
  now.tm_wday = size % 7;
  now.tm_hour = static_cast<int>(size % 24);
  now.tm_min = static_cast<int>(size % 60);
  orvel::common::UseTimeLineAllows(text, now);
  orvel::common::ListTagWidth(text);
  orvel::common::FormatListTag(text, static_cast<std::uint32_t>(size * 2654435761u));
  return 0;
}
