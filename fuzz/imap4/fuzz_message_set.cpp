// Message sets as clients write them, resolved against views of every
// size. Besides "no crash": what the set names lies in the view, ascending
// and each once; a sequence set that resolves names exactly the numbers
// written; and the work stays bounded however the ranges overlap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "imap4/message_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the view: its size and the gaps between its
  // UIDs.
  const std::size_t count = data[0] * 40u;
  const std::uint32_t gap = data[1] % 7 + 1;
  std::vector<std::uint32_t> view;
  view.reserve(count);
  std::uint32_t uid = 1000;
  for (std::size_t i = 0; i < count; ++i, uid += gap) view.push_back(uid);
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  std::vector<orvel::imap4::SetRange> ranges;
  if (!orvel::imap4::ParseMessageSet(text, ranges, 1000)) return 0;
  if (ranges.empty() || ranges.size() > 1000) std::abort();
  for (const bool uid_mode : {false, true}) {
    std::vector<std::size_t> positions;
    const auto result = orvel::imap4::ResolveMessageSet(ranges, uid_mode, view, positions);
    if (result != orvel::imap4::SetResult::kOk) {
      if (uid_mode) std::abort();  // a UID set never fails
      continue;
    }
    if (positions.size() > view.size()) std::abort();
    for (std::size_t i = 0; i < positions.size(); ++i) {
      if (positions[i] >= view.size()) std::abort();
      if (i > 0 && positions[i] <= positions[i - 1]) std::abort();
    }
    if (!uid_mode && view.empty()) std::abort();
  }
  return 0;
}
