/*
 * Shows a small form with an alias and an address and ties it to an AliasDialog model. The text
 * controls are given pointers into the model's data, and accepting the dialog leaves the verdict
 * to the model's OnOK. Registration stores a factory under a dialog name, and the window is built
 * when that factory runs.
 */
#include "manager/wx/alias_list_windows.h"

#include <wx/sizer.h>

#include "admin/wx/admin_windows.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"
#include "manager/alias_list_views.h"
#include "manager/manager_strings.h"

namespace orvel::manager {
namespace {

using gui::wx::Wx;

class AliasDialogWindow : public gui::wx::ModelDialog {
 public:
  AliasDialogWindow(gui::wx::WxUi& ui, AliasDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kAliasCaption)), model_(model) {
    const gui::Texts& t = ui.texts();
    auto* grid = new wxFlexGridSizer(2, 4, 6);
    grid->AddGrowableCol(1);
    grid->Add(form_.Label(this, "alias_label", t(kAliasLabel)), 0, wxALIGN_CENTER_VERTICAL);
    wxTextCtrl* alias = form_.Text(this, "alias", &model_.data.alias);
    alias->SetMinSize(wxSize(alias->GetCharWidth() * 36, -1));
    grid->Add(alias, 1, wxEXPAND);
    grid->Add(form_.Label(this, "address_label", t(kAddressLabel)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(form_.Text(this, "address", &model_.data.address), 1, wxEXPAND);
    Finish(grid);
  }

 private:
  bool Accept() override { return Accepted(model_.OnOK()); }
  AliasDialog& model_;
};

}  // namespace

void RegisterAliasListWindows(gui::wx::WxUi& ui) {
  ui.RegisterDialog("AliasDialog",
                    [](wxWindow*, gui::DialogModel& model, gui::wx::WxUi& ui) -> std::unique_ptr<wxDialog> {
                      // The cast to a reference throws std::bad_cast if another kind of model
                      // arrives under this name.
                      return std::make_unique<AliasDialogWindow>(ui, dynamic_cast<AliasDialog&>(model));
                    });
}

}  // namespace orvel::manager
