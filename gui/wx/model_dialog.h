// Bases of the dialog and page adapters: a Form bound to the model's data
// struct, the enabling rules re-applied after every change, and OK that
// takes the values, lets the model check and write them, and closes only
// when the model accepts.
#pragma once

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <functional>
#include <optional>
#include <string_view>

#include "gui/property_sheet.h"
#include "gui/wx/form.h"
#include "gui/wx/wx_ui.h"

namespace orvel::gui::wx {

class ModelDialog : public wxDialog {
 public:
  // `style`: the window's frame (a dialog that may be minimised asks for
  // the minimise box).
  ModelDialog(WxUi& ui, std::string_view window_name, std::string_view title,
              long style = wxDEFAULT_DIALOG_STYLE);

 protected:
  // Puts `content` above the button row (OK, the default button that Enter
  // presses, and Cancel unless told not to), fits the dialog and shows the
  // values.
  void Finish(wxSizer* content, bool with_cancel = true);
  // Control values into the window, then the enabling rules.
  void ShowValues();
  // Shows a refusal and puts the focus on its control.
  void Refuse(const FieldError& error);
  // The outcome of a model's OK: true without a refusal, else the refusal
  // shown and false.
  bool Accepted(const std::optional<FieldError>& refusal);

  // OK after the values were taken: true closes the dialog with OK.
  virtual bool Accept() = 0;
  // The enabling rules for the values as they are now.
  virtual ControlStates States() { return {}; }
  // After the user changed a control and the values were taken.
  virtual void Changed() {}

  WxUi& ui_;
  Form form_;
};

class ModelPage : public wxPanel {
 public:
  ModelPage(wxWindow* parent, WxUi& ui, PageModel& page);

  // Brought to the front (after the model's OnSetActive): shows the values.
  virtual void Activate();
  // Before the sheet applies: the values taken; false (after a message)
  // when a field is refused.
  virtual bool Commit();
  void ShowValues();
  // Called after the user changed a control (the sheet enables Apply).
  void OnModified(std::function<void()> handler) { on_modified_ = std::move(handler); }

 protected:
  virtual ControlStates States() { return {}; }
  // The page's checks of the values taken, before the sheet applies.
  virtual std::optional<FieldError> CheckValues() { return std::nullopt; }
  // After the user changed a control and the values were taken.
  virtual void Changed() {}
  // Lays the content out in the page.
  void Finish(wxSizer* content);

  WxUi& ui_;
  PageModel& page_;
  Form form_;
  std::function<void()> on_modified_;
};

}  // namespace orvel::gui::wx
