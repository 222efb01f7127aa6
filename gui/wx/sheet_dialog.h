// The window of a property sheet: a notebook with one tab per page, and
// OK, Cancel, Apply (available while a page is modified) and Help below.
// Apply and OK first take every shown page's values (a refused field keeps
// the sheet open on its page), then let the model apply.
#pragma once

#include <wx/dialog.h>
#include <wx/notebook.h>

#include <functional>
#include <memory>

#include "gui/property_sheet.h"
#include "gui/wx/form.h"
#include "gui/wx/wx_ui.h"

namespace orvel::gui::wx {

class SheetDialog : public wxDialog {
 public:
  // `on_help`: the Help button's command (no button without one).
  SheetDialog(WxUi& ui, SheetModel& sheet, std::function<void()> on_help);

 private:
  void Select(std::size_t index);
  bool CommitShownPages();
  void UpdateApply();

  SheetModel& sheet_;
  Form form_;
  wxNotebook* notebook_ = nullptr;
  std::vector<wxWindow*> pages_;
};

}  // namespace orvel::gui::wx
