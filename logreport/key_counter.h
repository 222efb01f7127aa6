// Counters of one list of a day section (senders, recipients, client
// addresses, time slots, filter names), kept in memory: a key is text from a
// log and never becomes a file name.
//
// Keys that differ only in the case of ASCII letters count as one, under the
// spelling met first (the lists of the original system were folders of
// counter files on a file system that ignores case). Entries are listed in
// the order such a folder listed its "<key>.tmp" files: by name, ASCII
// letters taken as upper case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvel::logreport {

struct CountEntry {
  std::string key;
  unsigned long count = 0;
};

class KeyCounter {
 public:
  void Count(std::string_view key);
  std::vector<CountEntry> Entries() const;
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<CountEntry> entries_;
  std::unordered_map<std::string, std::size_t> index_;  // folded key -> entry
};

}  // namespace orvel::logreport
