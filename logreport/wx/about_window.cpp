// The About box: the program's name and version.
#include <wx/sizer.h>

#include "gui/wx/model_dialog.h"
#include "logreport/front_end.h"
#include "logreport/wx/front_windows.h"

namespace orvel::logreport {
namespace {

// Shows one fixed line of text and reads nothing back, so the model serves only for its window
// name.
class AboutWindow : public gui::wx::ModelDialog {
 public:
  AboutWindow(gui::wx::WxUi& ui, AboutDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kAboutCaption)) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(form_.Label(this, "version", ui.texts()(kAboutVersion)), 0, wxALL, 12);
    Finish(content, false);
  }

 private:
  // There is no input to check, so closing is never refused.
  bool Accept() override { return true; }
};

}  // namespace

void RegisterAboutWindow(gui::wx::WxUi& ui) {
  ui.RegisterDialog(kAboutWindow,
                    [](wxWindow*, gui::DialogModel& model, gui::wx::WxUi& ui) -> std::unique_ptr<wxDialog> {
                      // The cast is to a reference: a model of another type registered under this
                      // name would throw std::bad_cast, not give a null pointer.
                      return std::make_unique<AboutWindow>(ui, dynamic_cast<AboutDialog&>(model));
                    });
}

}  // namespace orvel::logreport
