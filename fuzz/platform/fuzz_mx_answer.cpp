// DNS answers as the MX query reads them: whatever the bytes, the parse
// ends, takes at most the records asked for, expands no name past its
// limit, and gives the same records on a second reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/dns/dns_mx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvel::platform::MxRecord;
  const std::size_t limit = size > 0 ? 1 + data[0] % 24 : 20;
  std::vector<MxRecord> first;
  const bool parsed = orvel::platform::ParseMxAnswer({data, size}, first, limit);
  if (first.size() > limit) std::abort();
  for (const MxRecord& r : first) {
    if (r.host.size() > orvel::platform::kMaxMxHostName) std::abort();
  }
  std::vector<MxRecord> second;
  if (orvel::platform::ParseMxAnswer({data, size}, second, limit) != parsed) std::abort();
  if (second.size() != first.size()) std::abort();
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i].host != second[i].host || first[i].preference != second[i].preference) std::abort();
  }
  return 0;
}
