// The About box of the account manager: the program's name with its
// version, beside the program's icon, and an OK button.
#pragma once

#include <string>
#include <string_view>

#include "gui/string_table.h"
#include "gui/ui.h"

namespace orvel::manager {

inline constexpr std::string_view kAboutWindow = "About";

class AboutDialog : public gui::DialogModel {
 public:
  // "ORVEL Mail Account Manager (4.33)" in the user's language.
  explicit AboutDialog(const gui::Texts& texts);
  [[nodiscard]] std::string_view WindowName() const override { return kAboutWindow; }

  std::string text;
};

// The About command: runs the box modally.
void OnAppAbout(const gui::Texts& texts, gui::Ui& ui);

}  // namespace orvel::manager
