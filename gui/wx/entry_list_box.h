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
#include "gui/wx/model_dialog.h"

namespace orvel::gui::wx {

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
wxSizer* EntryListBox(Form& form, wxWindow* parent, const EntryListParts& parts,
                      wxListBox** list = nullptr);

// A page whose list's selection fills its entry fields (the model's
// data.selection and its select command), and whose buttons run the
// model's commands with the values taken first and shown afterwards.
template <class Model>
class SelectionPage : public ModelPage {
 public:
  SelectionPage(wxWindow* parent, WxUi& ui, Model& model, void (Model::*on_select)())
      : ModelPage(parent, ui, model), model_(model), on_select_(on_select) {}

  void Activate() override {
    ModelPage::Activate();
    last_selection_ = model_.data.selection;
  }

 protected:
  void Changed() override {
    if (model_.data.selection != last_selection_) {
      last_selection_ = model_.data.selection;
      (model_.*on_select_)();
      ShowValues();
    }
  }

  void Run(void (Model::*command)()) {
    form_.FromWindow(nullptr);
    (model_.*command)();
    ShowValues();
    last_selection_ = model_.data.selection;
    if (on_modified_) on_modified_();
  }

  Model& model_;

 private:
  void (Model::*on_select_)();
  int last_selection_ = -1;
};

}  // namespace orvel::gui::wx
