/*
 * Counts keys without regard to ASCII case: a hash map leads from the folded key to a position in
 * a vector, which keeps the first spelling and the count.
 */
#include "logreport/key_counter.h"

#include <algorithm>

#include "platform/files/folder_lookup.h"
#include "platform/text/ascii_case.h"

namespace orvel::logreport {

void KeyCounter::Count(std::string_view key) {
  std::string folded = platform::LowerCopy(key);
  // A new key gets the position that the push_back below fills, so the two steps must stay
  // together.
  auto [it, inserted] = index_.try_emplace(std::move(folded), entries_.size());
  if (inserted) entries_.push_back(CountEntry{std::string(key), 0});
  ++entries_[it->second].count;
}

std::vector<CountEntry> KeyCounter::Entries() const {
  std::vector<CountEntry> sorted = entries_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const CountEntry& a, const CountEntry& b) {
    // The suffix affects the order: "a-b" comes before "a", because "-" sorts before the "." of
    // "a.tmp".
    return platform::NameLessNoCase(a.key + ".tmp", b.key + ".tmp");
  });
  return sorted;
}

}  // namespace orvel::logreport
