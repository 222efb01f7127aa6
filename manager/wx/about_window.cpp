// The About box: the program's icon beside its name and version.
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "gui/wx/model_dialog.h"
#include "manager/about_box.h"
#include "manager/manager_strings.h"
#include "manager/wx/manager_windows.h"

namespace orvel::manager {
namespace {

// Shows text and icon only. There is no input to check, so Accept agrees at once.
class AboutWindow : public gui::wx::ModelDialog {
 public:
  AboutWindow(gui::wx::WxUi& ui, AboutDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kAboutCaption)) {
    // Created with new and not deleted here: wxWidgets frees child controls with their parent
    // window, and a window's sizer with the window.
    auto* content = new wxBoxSizer(wxHORIZONTAL);
    auto* icon = new wxStaticBitmap(this, wxID_ANY, ManagerIcons().GetIcon(wxSize(32, 32)));
    icon->SetName("icon");
    content->Add(icon, 0, wxALL | wxALIGN_CENTER_VERTICAL, 12);
    content->Add(form_.Label(this, "text", model.text), 0, wxALL | wxALIGN_CENTER_VERTICAL, 12);
    Finish(content, false);
  }

 private:
  bool Accept() override { return true; }
};

}  // namespace

// Ties the window name to this window and its model, so that code using the model needs no
// wxWidgets types.
void RegisterAboutWindow(gui::wx::WxUi& ui) { RegisterWindow<AboutWindow, AboutDialog>(ui, kAboutWindow); }

}  // namespace orvel::manager
