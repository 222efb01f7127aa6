/*
 * Keeps the account rows in a vector, with a count per lower-case name beside it, so a name can be
 * tested without a scan. Append, Remove and Rename pass each change through Count to hold the two
 * in step. Reorder changes positions only and leaves the counts alone. Names may repeat.
 */
#include "manager/view_row.h"

#include "platform/files/folder_lookup.h"
#include "platform/text/ascii_case.h"

namespace orvel::manager {

void RowTable::Clear() {
  rows_.clear();
  rows_.shrink_to_fit();
  names_.clear();
}

void RowTable::Count(std::string_view name, int change) {
  const std::string key = platform::LowerCopy(name);
  // A new key starts at 0. Rows "Bob" and "bob" give 2; removing one leaves 1, so Holds stays
  // true.
  const int now = (names_[key] += change);
  if (now <= 0) names_.erase(key);
}

bool RowTable::Append(ViewRow row) {
  if (full()) return false;
  Count(row.name, 1);
  rows_.push_back(std::move(row));
  return true;
}

std::optional<std::size_t> RowTable::Find(std::string_view name) const {
  if (!Holds(name)) return std::nullopt;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (platform::NameEqualNoCase(rows_[i].name, name)) return i;
  }
  return std::nullopt;
}

bool RowTable::Holds(std::string_view name) const { return names_.contains(platform::LowerCopy(name)); }

void RowTable::Remove(std::size_t position) {
  if (position >= rows_.size()) return;
  // Saved before the erase destroys the row. Removing index 1 from 0, 1, 2, 3 leaves 0, 1, 2.
  const std::int32_t removed = rows_[position].index;
  Count(rows_[position].name, -1);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(position));
  for (ViewRow& row : rows_) {
    if (row.index > removed) --row.index;
  }
}

void RowTable::Rename(std::size_t position, std::string name) {
  if (position >= rows_.size()) return;
  Count(rows_[position].name, -1);
  Count(name, 1);
  rows_[position].name = std::move(name);
}

void RowTable::Reorder(const std::vector<std::size_t>& order) {
  if (order.size() != rows_.size()) return;
  std::vector<ViewRow> sorted;
  sorted.reserve(rows_.size());
  // Rows are moved out, so a position given twice would yield an emptied row.
  for (const std::size_t i : order) sorted.push_back(std::move(rows_[i]));
  rows_ = std::move(sorted);
}

}  // namespace orvel::manager
