// The list boxes of the pages edited with an entry field and "Add" /
// "Delete" (DNS servers, copy addresses): entries kept in the order added,
// an equal entry not looked for.
#pragma once

#include <string>
#include <vector>

namespace orvel::control {

// Appends a non-empty entry and empties the field.
void AddEntry(std::vector<std::string>& list, std::string& entry);
// Removes the selected entry, if any; nothing is selected afterwards.
void DeleteSelectedEntry(std::vector<std::string>& list, int& selection);
// The selected entry; empty without a selection.
std::string SelectedEntry(const std::vector<std::string>& list, int selection);

}  // namespace orvel::control
