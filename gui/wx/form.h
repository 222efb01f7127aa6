// Binds the controls of a dialog or page to the members of its data struct.
// A Form creates each control, names it (the name the core's FieldError and
// ControlStates use, and the name the test harness clicks), and moves values
// in both directions; it holds no logic of its own.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gui/dialog_model.h"
#include "gui/ui.h"

namespace orvel::gui::wx {

class Form {
 public:
  // `number_refusal`: the message shown when a number field holds no number.
  explicit Form(std::string number_refusal) : number_refusal_(std::move(number_refusal)) {}
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // Controls bound to a member. max_length 0: no limit.
  wxTextCtrl* Text(wxWindow* parent, std::string_view name, std::string* value, std::size_t max_length = 0,
                   bool masked = false);
  wxTextCtrl* Number(wxWindow* parent, std::string_view name, std::uint32_t* value,
                     std::size_t max_length = 0);
  // The same for an int member; a number above its range is refused too.
  wxTextCtrl* Number(wxWindow* parent, std::string_view name, int* value, std::size_t max_length = 0);
  wxCheckBox* Check(wxWindow* parent, std::string_view name, std::string_view label, bool* value);
  // One radio button per label, named "<name>_<index>"; the member holds the
  // index of the chosen one.
  std::vector<wxRadioButton*> Radios(wxWindow* parent, std::string_view name,
                                     const std::vector<std::string>& labels, std::uint32_t* value);
  std::vector<wxRadioButton*> Radios(wxWindow* parent, std::string_view name,
                                     const std::vector<std::string>& labels, int* value);
  // A progress bar showing a member, from 0 to `range`.
  wxGauge* Gauge(wxWindow* parent, std::string_view name, int* value, int range);
  // A drop-down combo whose text may also be typed.
  wxComboBox* Combo(wxWindow* parent, std::string_view name, const std::vector<std::string>& items,
                    std::string* value, std::size_t max_length = 0, bool sorted = false);
  // A list of texts with a selection (-1: none).
  wxListBox* List(wxWindow* parent, std::string_view name, std::vector<std::string>* items, int* selection);

  // Unbound controls, named so that states and the harness find them.
  wxStaticText* Label(wxWindow* parent, std::string_view name, std::string_view text);
  wxButton* Button(wxWindow* parent, std::string_view name, std::string_view text,
                   std::function<void()> on_click, wxWindowID id = wxID_ANY);

  // Every bound control shows its member.
  void ToWindow();
  // Every member takes its control's value. A number field that holds no
  // number keeps its member; with a Ui the refusal is shown, the field gets
  // the focus and the result is false.
  bool FromWindow(Ui* ui);

  // Called after the user changed any bound control.
  void OnChange(std::function<void()> handler) { on_change_ = std::move(handler); }

  // Enables, shows, hides and relabels the named controls.
  void Apply(const ControlStates& states);
  [[nodiscard]] wxWindow* Find(std::string_view name) const;
  void Focus(std::string_view name) const;

 private:
  struct Binding {
    wxWindow* control;
    std::function<void()> to_window;
    std::function<bool()> from_window;  // false: the text is refused
  };
  wxWindow* Register(wxWindow* control, std::string_view name);
  // A number field: `to_text` shows the member, `from_text` takes a text
  // (false: refused).
  wxTextCtrl* NumberField(wxWindow* parent, std::string_view name, std::size_t max_length,
                          std::function<std::string()> to_text,
                          std::function<bool(const std::string&)> from_text);
  // Radio buttons: `set` shows the member as the index to choose, `get`
  // takes the chosen index.
  std::vector<wxRadioButton*> RadioGroup(wxWindow* parent, std::string_view name,
                                         const std::vector<std::string>& labels,
                                         std::function<std::size_t()> chosen,
                                         std::function<void(std::size_t)> choose);
  void Changed();

  std::string number_refusal_;
  std::vector<Binding> bindings_;
  std::map<std::string, wxWindow*, std::less<>> controls_;
  std::function<void()> on_change_;
  bool moving_ = false;  // ToWindow is setting values: no change events
};

}  // namespace orvel::gui::wx
