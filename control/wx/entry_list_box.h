// The pages' list boxes edited with an entry field and buttons: a box
// captioned `caption` holding the list, the entry field below it (with an
// optional label) and the buttons beside it, top to bottom.
#pragma once

#include <wx/listbox.h>
#include <wx/sizer.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/wx/form.h"

namespace orvel::control {

struct EntryListButton {
  std::string name;
  std::string label;
  std::function<void()> on_click;
};

struct EntryListParts {
  std::string caption;
  std::string list_name;
  std::vector<std::string>* items = nullptr;
  int* selection = nullptr;
  std::string entry_name;
  std::string entry_label;  // empty: no label
  std::string* entry = nullptr;
  std::size_t entry_limit = 0;
  int list_chars = 30;  // width of the list in characters
  std::vector<EntryListButton> buttons;
};

// The box; `list` (when given) gets the list box.
wxSizer* EntryListBox(gui::wx::Form& form, wxWindow* parent, const EntryListParts& parts,
                      wxListBox** list = nullptr);

}  // namespace orvel::control
