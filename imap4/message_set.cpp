/*
 * Reads the text of a message set into ranges, turns the ranges into positions in the session's
 * view, and writes UIDs back as text. Parsing needs no folder and keeps "*" as 0, which gets its
 * meaning only when the ranges are resolved against a view. The view must ascend, because UIDs are
 * found in it by binary search.
 */
#include "imap4/message_set.h"

#include <algorithm>
#include <string>

namespace orvel::imap4 {

namespace {

// One number or "*" (0) at `pos`; false when there is none.
bool ReadNumber(std::string_view text, std::size_t& pos, std::uint32_t& value) {
  if (pos < text.size() && text[pos] == '*') {
    ++pos;
    value = 0;
    return true;
  }
  const std::size_t begin = pos;
  std::uint64_t number = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    number = number * 10 + static_cast<std::uint64_t>(text[pos] - '0');
    // Tested after each digit, so the 64-bit number cannot overflow however many digits follow.
    if (number > 0xFFFFFFFFu) return false;
    ++pos;
  }
  if (pos == begin || number == 0) return false;
  value = static_cast<std::uint32_t>(number);
  return true;
}

}  // namespace

bool ParseMessageSet(std::string_view text, std::vector<SetRange>& ranges, std::size_t max_ranges) {
  ranges.clear();
  std::size_t pos = 0;
  // Each round must begin with a number, so empty text and a trailing comma as in "1," are both
  // refused.
  while (true) {
    SetRange range;
    if (!ReadNumber(text, pos, range.first)) return false;
    range.last = range.first;
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!ReadNumber(text, pos, range.last)) return false;
    }
    if (ranges.size() >= max_ranges) return false;
    ranges.push_back(range);
    if (pos == text.size()) return true;
    if (text[pos] != ',') return false;
    ++pos;
  }
}

SetResult ResolveMessageSet(const std::vector<SetRange>& ranges, bool uid_mode,
                            const std::vector<std::uint32_t>& view, std::vector<std::size_t>& positions) {
  positions.clear();
  if (view.empty()) {
    // Nothing to name; a sequence number names something that is not there.
    return uid_mode ? SetResult::kOk : SetResult::kBadNumber;
  }
  // Each range becomes an interval of view positions [begin, end); the
  // intervals are joined before any position is written, so overlapping
  // ranges cost nothing more.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  spans.reserve(ranges.size());
  const std::uint64_t star = uid_mode ? view.back() : view.size();
  for (const SetRange& range : ranges) {
    std::uint64_t low = range.first == 0 ? star : range.first;
    std::uint64_t high = range.last == 0 ? star : range.last;
    // With UIDs up to 40, "50:*" becomes 50 to 40 and is turned into 40 to 50, which still names
    // message 40.
    if (low > high) std::swap(low, high);
    if (uid_mode) {
      const auto begin = std::lower_bound(view.begin(), view.end(), low);
      const auto end = std::upper_bound(begin, view.end(), high);
      if (begin != end) {
        spans.emplace_back(begin - view.begin(), end - view.begin());
      }
    } else {
      // Testing the higher end is enough, since low is not above it. Low is at least 1 here, so
      // low - 1 cannot wrap.
      if (high > view.size()) return SetResult::kBadNumber;
      spans.emplace_back(static_cast<std::size_t>(low - 1), static_cast<std::size_t>(high));
    }
  }
  std::sort(spans.begin(), spans.end());
  // For "3:5,4:7" the spans are [2,5) and [3,7). The first writes 2, 3, 4 and the second starts at
  // 5, so no position appears twice.
  std::size_t next = 0;  // the first position not yet written
  for (const auto& [begin, end] : spans) {
    for (std::size_t p = std::max(begin, next); p < end; ++p) positions.push_back(p);
    next = std::max(next, end);
  }
  return SetResult::kOk;
}

std::string UidSetText(const std::vector<std::uint32_t>& uids) {
  std::string text;
  for (std::size_t i = 0; i < uids.size();) {
    // From i, j runs on while each UID is one above the last: 4, 5, 6, 9 gives "4:6,9".
    std::size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
    if (!text.empty()) text += ',';
    text += std::to_string(uids[i]);
    if (j > i) text += ':' + std::to_string(uids[j]);
    i = j + 1;
  }
  return text;
}

std::string UidRangeText(std::uint32_t first, std::uint32_t count) {
  if (count <= 1) return std::to_string(first);
  return std::to_string(first) + ":" + std::to_string(first + (count - 1));
}

}  // namespace orvel::imap4
