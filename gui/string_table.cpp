/*
 * Finds texts by number with a linear scan of the table and fills their placeholders. Format
 * passes the looked-up text to FormatText, so an unknown number gives an empty string.
 */
#include "gui/string_table.h"

#include <set>

namespace orvel::gui {

std::string_view Texts::operator()(int id) const {
  for (const StringEntry& e : table_) {
    if (e.id != id) continue;
    if (language_ == Language::kJapanese && !e.japanese.empty()) return e.japanese;
    return e.english;
  }
  return {};
}

std::string Texts::Format(int id, std::initializer_list<std::string_view> args) const {
  return FormatText((*this)(id), args);
}

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  // "50%% of %s" with "disk" gives "50% of disk". A % with no argument left, before another letter
  // or at the very end is copied as it stands.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size()) {
      const char kind = pattern[i + 1];
      if (kind == '%') {
        out += '%';
        ++i;
        continue;
      }
      if ((kind == 's' || kind == 'd') && next != args.end()) {
        out += *next++;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

int DuplicateStringId(std::span<const StringEntry> table) {
  std::set<int> seen;
  for (const StringEntry& e : table) {
    if (!seen.insert(e.id).second) return e.id;
  }
  return 0;
}

}  // namespace orvel::gui
