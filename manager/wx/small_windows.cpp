// The operation-control dialog and the delete confirmation.
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "admin/wx/admin_windows.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"
#include "manager/manager_strings.h"
#include "manager/operation_password.h"
#include "manager/wx/alias_list_windows.h"
#include "manager/wx/manager_windows.h"

namespace orvel::manager {
namespace {

using gui::wx::Wx;

// The check boxes are given the addresses of the model's flags, so the model must outlive this
// window.
class OperationControlWindow : public gui::wx::ModelDialog {
 public:
  OperationControlWindow(gui::wx::WxUi& ui, OperationControlDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kOperationControlCaption)) {
    const gui::Texts& t = ui.texts();
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, Wx(t(kUserAccountOperation)));
    // The controls are created as children of the static box itself, as wxWidgets advises for a
    // static box sizer.
    wxWindow* in = box->GetStaticBox();
    // Two columns with gaps of 6 down and 16 across, so each label and check box added in turn
    // fill one row.
    auto* grid = new wxFlexGridSizer(2, 6, 16);
    const std::pair<int, bool*> rows[] = {
        {kAddRow, &model.data.add}, {kDeleteRow, &model.data.remove}, {kUpdateRow, &model.data.update}};
    // Runs parallel to rows and must keep its order: index 1 gives the controls "delete_label" and
    // "delete", bound to the remove flag.
    const char* names[] = {"add", "delete", "update"};
    for (std::size_t i = 0; i < 3; ++i) {
      grid->Add(form_.Label(in, std::string(names[i]) + "_label", t(rows[i].first)), 0,
                wxALIGN_CENTER_VERTICAL);
      grid->Add(form_.Check(in, names[i], t(kEnable), rows[i].second));
    }
    box->Add(grid, 0, wxALL, 8);
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(box, 0, wxALL | wxEXPAND, 4);
    Finish(content);
  }

 private:
  // Any combination of the three flags is valid, so there is nothing to refuse.
  bool Accept() override { return true; }
};

class DeleteConfirmWindow : public gui::wx::ModelDialog {
 public:
  DeleteConfirmWindow(gui::wx::WxUi& ui, DeleteConfirmDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kDeleteConfirmCaption)) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(form_.Label(this, "text", model.data.text), 0, wxALL, 8);
    // This flag is also bound by address, so the choice lands in the model that the caller holds.
    content->Add(form_.Check(this, "hide_next", ui.texts()(kHideConfirming), &model.data.hide_next), 0, wxALL,
                 8);
    Finish(content);
  }

 private:
  bool Accept() override { return true; }
};

}  // namespace

// Each name must be paired with the model type that is opened under it: RegisterWindow casts by
// reference, and a mismatch throws std::bad_cast when the window is created.
void RegisterManagerWindows(gui::wx::WxUi& ui) {
  RegisterWindow<OperationControlWindow, OperationControlDialog>(ui, "OperationControl");
  RegisterWindow<DeleteConfirmWindow, DeleteConfirmDialog>(ui, "DeleteConfirm");
  RegisterAccountWindows(ui);
  RegisterMailboxWindows(ui);
  RegisterAboutWindow(ui);
  admin::RegisterAdminWindows(ui);
  RegisterAliasListWindows(ui);
}

}  // namespace orvel::manager
