/*
 * Creates controls and keeps, for each bound one, a pair of functions that copy its value to and
 * from a member. ToWindow and FromWindow run these pairs in the order the controls were made,
 * while user events go through Changed to the one change handler. The functions hold raw pointers
 * to members and controls, so both must still exist whenever values are moved. The parent windows
 * own the controls; the form just refers to them.
 */
#include "gui/wx/form.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "gui/number_field.h"
#include "gui/wx/wx_text.h"

namespace orvel::gui::wx {

wxWindow* Form::Register(wxWindow* control, std::string_view name) {
  control->SetName(Wx(name));
  // A second control with the same name takes over the entry, so Find, Focus and Apply reach the
  // later one; the bindings of both stay.
  controls_[std::string(name)] = control;
  return control;
}

void Form::Changed() {
  // Silent while ToWindow fills the controls, so the handler does not act on a half-filled window.
  if (!moving_ && on_change_) on_change_();
}

wxTextCtrl* Form::Text(wxWindow* parent, std::string_view name, std::string* value, std::size_t max_length,
                       bool masked) {
  auto* text = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              masked ? wxTE_PASSWORD : 0);
  Register(text, name);
  if (max_length > 0) text->SetMaxLength(static_cast<unsigned long>(max_length));
  // ChangeValue sets the text without sending wxEVT_TEXT, unlike SetValue, so showing a member
  // does not count as an edit.
  bindings_.push_back({text, [text, value] { text->ChangeValue(Wx(*value)); },
                       [text, value] {
                         *value = Utf8(text->GetValue());
                         return true;
                       }});
  text->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
    Changed();
    // Skip lets the toolkit and other handlers see the event as well; the other change handlers
    // here do the same.
    e.Skip();
  });
  return text;
}

// The shared part of both Number overloads. The verdict of from_text becomes the binding's result,
// which is how a bad number reaches FromWindow as a refusal.
wxTextCtrl* Form::NumberField(wxWindow* parent, std::string_view name, std::size_t max_length,
                              std::function<std::string()> to_text,
                              std::function<bool(const std::string&)> from_text) {
  auto* text = new wxTextCtrl(parent, wxID_ANY);
  Register(text, name);
  if (max_length > 0) text->SetMaxLength(static_cast<unsigned long>(max_length));
  bindings_.push_back(
      {text, [text, to_text = std::move(to_text)] { text->ChangeValue(Wx(to_text())); },
       [text, from_text = std::move(from_text)] { return from_text(Utf8(text->GetValue())); }});
  text->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
    Changed();
    e.Skip();
  });
  return text;
}

wxTextCtrl* Form::Number(wxWindow* parent, std::string_view name, std::uint32_t* value,
                         std::size_t max_length) {
  return NumberField(
      parent, name, max_length, [value] { return UnsignedFieldText(*value); },
      [value](const std::string& text) {
        const auto parsed = ParseUnsignedField(text);
        // Returning before the assignment keeps the member's last good value.
        if (!parsed) return false;
        *value = *parsed;
        return true;
      });
}

wxTextCtrl* Form::Number(wxWindow* parent, std::string_view name, int* value, std::size_t max_length) {
  return NumberField(
      parent, name, max_length, [value] { return std::to_string(*value); },
      [value](const std::string& text) {
        const auto parsed = ParseUnsignedField(text);
        // 2147483647 passes this test and 2147483648 is refused, so the cast below cannot turn a
        // large entry into a negative number.
        if (!parsed || *parsed > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return false;
        *value = static_cast<int>(*parsed);
        return true;
      });
}

wxCheckBox* Form::Check(wxWindow* parent, std::string_view name, std::string_view label, bool* value) {
  auto* box = new wxCheckBox(parent, wxID_ANY, Wx(label));
  Register(box, name);
  bindings_.push_back({box, [box, value] { box->SetValue(*value); },
                       [box, value] {
                         *value = box->GetValue();
                         return true;
                       }});
  box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
    Changed();
    e.Skip();
  });
  return box;
}

std::vector<wxRadioButton*> Form::RadioGroup(wxWindow* parent, std::string_view name,
                                             const std::vector<std::string>& labels,
                                             std::function<std::size_t()> chosen,
                                             std::function<void(std::size_t)> choose) {
  std::vector<wxRadioButton*> buttons;
  // Whether the buttons show a choice: a value outside the group shows none
  // (some toolkits still draw the first one on), and is kept until the user
  // picks a button.
  auto shows_choice = std::make_shared<bool>(true);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // wxRB_GROUP on the first button starts a new group; without it these buttons could join radio
    // buttons made just before them and switch those off.
    auto* button = new wxRadioButton(parent, wxID_ANY, Wx(labels[i]), wxDefaultPosition, wxDefaultSize,
                                     i == 0 ? wxRB_GROUP : 0);
    Register(button, std::string(name) + "_" + std::to_string(i));
    button->Bind(wxEVT_RADIOBUTTON, [this, shows_choice](wxCommandEvent& e) {
      *shows_choice = true;
      Changed();
      e.Skip();
    });
    buttons.push_back(button);
  }
  // The first button stands for the whole group, so labels must hold at least one entry.
  bindings_.push_back({buttons.front(),
                       [buttons, chosen = std::move(chosen), shows_choice] {
                         const std::size_t index = chosen();
                         *shows_choice = index < buttons.size();
                         // With three buttons and a member of 5, index matches none and all are
                         // switched off; reading back then leaves the 5 alone until a click sets
                         // the flag.
                         for (std::size_t i = 0; i < buttons.size(); ++i) buttons[i]->SetValue(i == index);
                       },
                       [buttons, choose = std::move(choose), shows_choice] {
                         if (!*shows_choice) return true;
                         for (std::size_t i = 0; i < buttons.size(); ++i) {
                           if (buttons[i]->GetValue()) choose(i);
                         }
                         return true;
                       }});
  return buttons;
}

std::vector<wxRadioButton*> Form::Radios(wxWindow* parent, std::string_view name,
                                         const std::vector<std::string>& labels, std::uint32_t* value) {
  return RadioGroup(
      parent, name, labels, [value] { return static_cast<std::size_t>(*value); },
      [value](std::size_t i) { *value = static_cast<std::uint32_t>(i); });
}

std::vector<wxRadioButton*> Form::Radios(wxWindow* parent, std::string_view name,
                                         const std::vector<std::string>& labels, int* value) {
  return RadioGroup(
      parent, name, labels,
      [value] {
        // A negative member becomes the largest index, beyond any group, so no button is chosen
        // and the member is kept.
        return *value < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(*value);
      },
      [value](std::size_t i) { *value = static_cast<int>(i); });
}

wxGauge* Form::Gauge(wxWindow* parent, std::string_view name, int* value, int range) {
  // The gauge gets a range of at least 1, even when there is nothing to count.
  auto* gauge = new wxGauge(parent, wxID_ANY, range > 0 ? range : 1);
  Register(gauge, name);
  // With a range of 100, 120 shows as 100 and -5 as 0; the member itself is not changed. Reading
  // back does nothing, since the user cannot move a gauge.
  bindings_.push_back({gauge, [gauge, value] { gauge->SetValue(std::clamp(*value, 0, gauge->GetRange())); },
                       [] { return true; }});
  return gauge;
}

wxComboBox* Form::Combo(wxWindow* parent, std::string_view name, const std::vector<std::string>& items,
                        std::string* value, std::size_t max_length, bool sorted) {
  wxArrayString choices;
  for (const std::string& item : items) choices.Add(Wx(item));
  auto* combo = new wxComboBox(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, choices,
                               sorted ? wxCB_SORT : 0);
  Register(combo, name);
  if (max_length > 0) combo->SetMaxLength(static_cast<unsigned long>(max_length));
  bindings_.push_back({combo, [combo, value] { combo->ChangeValue(Wx(*value)); },
                       [combo, value] {
                         *value = Utf8(combo->GetValue());
                         return true;
                       }});
  auto changed = [this](wxCommandEvent& e) {
    Changed();
    e.Skip();
  };
  // Typing and picking from the list are separate events. One pick may raise both, so the change
  // handler must bear being called twice for it.
  combo->Bind(wxEVT_TEXT, changed);
  combo->Bind(wxEVT_COMBOBOX, changed);
  return combo;
}

wxListBox* Form::List(wxWindow* parent, std::string_view name, std::vector<std::string>* items,
                      int* selection) {
  auto* list = new wxListBox(parent, wxID_ANY);
  Register(list, name);
  bindings_.push_back({list,
                       [list, items, selection] {
                         wxArrayString texts;
                         for (const std::string& item : *items) texts.Add(Wx(item));
                         // Replaces all the lines and drops the old selection. A member outside
                         // the items, such as 3 with three items, selects nothing, and the next
                         // FromWindow stores -1 in it. The items themselves are not read back.
                         list->Set(texts);
                         if (*selection >= 0 && *selection < static_cast<int>(items->size()))
                           list->SetSelection(*selection);
                       },
                       [list, selection] {
                         *selection = list->GetSelection();
                         return true;
                       }});
  list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) {
    Changed();
    e.Skip();
  });
  return list;
}

// Has no binding: ToWindow leaves the text alone, and Apply can change it by name.
wxStaticText* Form::Label(wxWindow* parent, std::string_view name, std::string_view text) {
  auto* label = new wxStaticText(parent, wxID_ANY, Wx(text));
  Register(label, name);
  return label;
}

wxButton* Form::Button(wxWindow* parent, std::string_view name, std::string_view text,
                       std::function<void()> on_click, wxWindowID id) {
  auto* button = new wxButton(parent, id, Wx(text));
  Register(button, name);
  if (on_click) {
    // Without Skip the click ends here, so a button with a standard id such as wxID_OK does not
    // also trigger the dialog's own handling. A button given no on_click keeps that handling.
    button->Bind(wxEVT_BUTTON, [on_click = std::move(on_click)](wxCommandEvent&) { on_click(); });
  }
  return button;
}

void Form::ToWindow() {
  moving_ = true;
  for (const Binding& b : bindings_) b.to_window();
  moving_ = false;
}

bool Form::FromWindow(Ui* ui) {
  // Stops at the first refusal when there is a Ui: members bound earlier already hold their new
  // values and later ones are not read. With a null ui a refused field is passed over, the rest
  // are still taken and the result is true.
  for (const Binding& b : bindings_) {
    if (b.from_window()) continue;
    if (ui == nullptr) continue;
    ui->Message(number_refusal_, MessageIcon::kExclamation);
    b.control->SetFocus();
    return false;
  }
  return true;
}

void Form::Apply(const ControlStates& states) {
  for (const auto& [name, state] : states) {
    wxWindow* control = Find(name);
    // States may name controls this window does not have; they are passed over. Parts of a state
    // that are not set leave the control as it is.
    if (control == nullptr) continue;
    if (state.enabled) control->Enable(*state.enabled);
    if (state.shown) control->Show(*state.shown);
    if (state.label) control->SetLabel(Wx(*state.label));
  }
}

wxWindow* Form::Find(std::string_view name) const {
  // The map's transparent comparison finds a string_view without building a string.
  const auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : it->second;
}

void Form::Focus(std::string_view name) const {
  // An unknown name leaves the focus where it is.
  if (wxWindow* control = Find(name)) control->SetFocus();
}

}  // namespace orvel::gui::wx
