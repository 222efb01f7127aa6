/*
 * Edits a list and a field owned by the caller, treating a position below zero or past the end as
 * no selection, so a stale index deletes nothing and reads as empty.
 */
#include "control/entry_list.h"

namespace orvel::control {

void AddEntry(std::vector<std::string>& list, std::string& entry) {
  if (entry.empty()) return;
  list.push_back(entry);
  entry.clear();
}

void DeleteSelectedEntry(std::vector<std::string>& list, int& selection) {
  // The sign is tested before the cast, which would turn -1 into a huge unsigned number.
  if (selection >= 0 && static_cast<std::size_t>(selection) < list.size()) {
    list.erase(list.begin() + selection);
  }
  selection = -1;
}

std::string SelectedEntry(const std::vector<std::string>& list, int selection) {
  if (selection < 0 || static_cast<std::size_t>(selection) >= list.size()) return {};
  return list[static_cast<std::size_t>(selection)];
}

}  // namespace orvel::control
