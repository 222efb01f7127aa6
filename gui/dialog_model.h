// The window-free side of a dialog or property page. Each dialog of a
// windowed program is a model class holding a plain data struct (the values
// its controls show and collect) and one function per command; the window
// adapter only moves values between the controls and the struct and calls
// those functions. Models name their window (WindowName) so that the
// program's window adapters, the test-mode smoke option and scripted tests
// find it; controls are named the same way (FieldError, ControlStates).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::gui {

class DialogModel {
 public:
  virtual ~DialogModel() = default;
  // A stable name, e.g. "ServicePage", "ListenDetails".
  [[nodiscard]] virtual std::string_view WindowName() const = 0;
};

// A value the dialog refuses: the control to put the focus on and the
// message to show; the dialog stays open.
struct FieldError {
  std::string control;
  std::string message;
};

// What the enabling rules of a dialog say about one control; a rule that
// says nothing about a control leaves it as it is.
struct ControlState {
  std::optional<bool> enabled;
  std::optional<bool> shown;
  std::optional<std::string> label;
};
using ControlStates = std::map<std::string, ControlState, std::less<>>;

// Helpers for building ControlStates.
inline void SetEnabled(ControlStates& states, std::string_view control, bool enabled) {
  states[std::string(control)].enabled = enabled;
}
inline void SetShown(ControlStates& states, std::string_view control, bool shown) {
  states[std::string(control)].shown = shown;
}
inline void SetLabel(ControlStates& states, std::string_view control, std::string_view label) {
  states[std::string(control)].label = std::string(label);
}

}  // namespace orvel::gui
