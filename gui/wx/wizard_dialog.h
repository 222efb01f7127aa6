// The window of a sheet in wizard mode: one page at a time, with Back,
// Next, Finish and Cancel below. The model decides where Back and Next lead
// and which buttons are available; the page's values are taken before it
// is left. Finish ends the dialog with OK, anything else with Cancel.
#pragma once

#include <wx/dialog.h>
#include <wx/simplebook.h>

#include <string>
#include <vector>

#include "gui/wizard_sheet.h"
#include "gui/wx/form.h"
#include "gui/wx/wx_ui.h"

namespace orvel::gui::wx {

struct WizardLabels {
  std::string back, next, finish, cancel;
};

class WizardDialog : public wxDialog {
 public:
  WizardDialog(WxUi& ui, WizardSheet& sheet, const WizardLabels& labels);

 private:
  // Takes the current page's values; false when a field is refused.
  bool CommitPage();
  // Shows the model's current page with its caption and buttons.
  void ShowCurrent();

  WizardSheet& sheet_;
  Form form_;
  wxSimplebook* book_ = nullptr;
  std::vector<wxWindow*> pages_;
};

}  // namespace orvel::gui::wx
