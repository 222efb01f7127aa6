// The "Account" and "Setup AUTH File" dialogs of the user commands.
#include <wx/sizer.h>

#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"
#include "manager/account_dialogs.h"
#include "manager/manager_strings.h"
#include "manager/wx/manager_windows.h"

namespace orvel::manager {
namespace {

using gui::wx::Wx;

// Builds the form over the model's data: each field is given a pointer to its value and, where the
// model has one, its length limit. The checks on OK are left to the model.
class AccountWindow : public gui::wx::ModelDialog {
 public:
  AccountWindow(gui::wx::WxUi& ui, AccountDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kAccountDialogCaption)), model_(model) {
    const gui::Texts& t = ui.texts();
    AccountDialog::Data& d = model.data;
    auto* grid = new wxFlexGridSizer(2, 6, 8);
    grid->AddGrowableCol(1);
    // Adds exactly two cells, label and control, because the grid fills its two columns in the
    // order of adding; a single cell would shift all rows after it. The label's name is derived,
    // "home" giving "home_label".
    const auto row = [&](const char* name, int label, wxWindow* control) {
      grid->Add(form_.Label(this, std::string(name) + "_label", t(label)), 0, wxALIGN_CENTER_VERTICAL);
      grid->Add(control, 1, wxEXPAND);
    };
    row("account", kAccountLabel, form_.Text(this, "account", &d.account, model.limits.account));
    row("password", kPasswordLabel, form_.Text(this, "password", &d.password, model.limits.password, true));
    row("full_name", kFullNameLabel, form_.Text(this, "full_name", &d.full_name, model.limits.full_name));
    row("home", kHomeDirLabel, form_.Text(this, "home", &d.home, model.limits.home));
    row("domain", kDomainFieldLabel, form_.Text(this, "domain", &d.domain, model.limits.domain));

    auto* limit = new wxBoxSizer(wxHORIZONTAL);
    // Twenty characters hold the largest unsigned 64-bit number, 18446744073709551615.
    limit->Add(form_.Text(this, "box_limit", &d.box_limit, 20), 1, wxEXPAND);
    limit->Add(form_.Label(this, "bytes", t(kBytesLabel)), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
    // Added by hand instead of through row, since the second cell holds a sizer with two controls
    // and not one window.
    grid->Add(form_.Label(this, "box_limit_label", t(kBoxLimitLabel)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(limit, 1, wxEXPAND);

    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(grid, 0, wxEXPAND | wxALL, 4);
    // The label comes from the model, so the same check box can carry a different text from case
    // to case.
    content->Add(form_.Check(this, "auth_files", t(model.auth_label), &d.auth_files), 0, wxALL, 4);
    content->Add(form_.Check(this, "disable_pop3", t(kDisablePop3), &d.disable_pop3), 0, wxALL, 4);
    content->Add(form_.Check(this, "disable_imap4", t(kDisableImap4), &d.disable_imap4), 0, wxALL, 4);
    auto* shared = new wxBoxSizer(wxHORIZONTAL);
    shared->Add(form_.Label(this, "shared_label", t(kSharedFolderLabel)), 0, wxALIGN_CENTER_VERTICAL);
    shared->Add(form_.Text(this, "shared_folder", &d.shared_folder, 255), 1, wxEXPAND | wxLEFT, 4);
    shared->Add(form_.Button(this, "view", t(kViewButton), [this] { OnView(); }), 0, wxLEFT, 4);
    content->Add(shared, 0, wxEXPAND | wxALL, 4);
    content->Add(form_.Check(this, "write_enabled", t(kWriteEnabled), &d.write_enabled), 0, wxALL, 4);
    Finish(content);
  }

 private:
  void OnView() {
    // Takes what was typed into the model first. The folder choice then starts from the current
    // text, and ShowValues does not put older values back over the user's entries.
    form_.FromWindow(nullptr);
    // A cancelled choice gives no value, and the form stays as it is.
    if (const auto folder = ui_.ChooseFolder({}, model_.data.shared_folder)) {
      model_.OnSharedFolderChosen(*folder);
      ShowValues();
    }
  }

  bool Accept() override { return Accepted(model_.OnOK(ui_.texts())); }

  // The controls hold pointers into this model's data, so it must live at least as long as the
  // window.
  AccountDialog& model_;
};

// Asks for one password, limited by the model's kMaxPassword and written to its data. Accept sets
// no condition, so an empty password is not stopped here.
class AuthFileWindow : public gui::wx::ModelDialog {
 public:
  AuthFileWindow(gui::wx::WxUi& ui, AuthFileDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kAuthFileCaption)) {
    auto* grid = new wxFlexGridSizer(2, 6, 8);
    grid->Add(form_.Label(this, "password_label", ui.texts()(kPasswordLabel)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(form_.Text(this, "password", &model.data.password, AuthFileDialog::kMaxPassword, true), 1,
              wxEXPAND);
    Finish(grid);
  }

 private:
  bool Accept() override { return true; }
};

}  // namespace

// The names given here are the keys under which the windows are registered; they must stay the
// same as the ones used to open them.
void RegisterAccountWindows(gui::wx::WxUi& ui) {
  RegisterWindow<AccountWindow, AccountDialog>(ui, "Account");
  RegisterWindow<AuthFileWindow, AuthFileDialog>(ui, "AuthFile");
}

}  // namespace orvel::manager
