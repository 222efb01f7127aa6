/*
 * Builds the window that asks for a user name and password for a site and realm. The two text
 * fields are bound to model.data by pointer, so the model must live as long as the form moves
 * values; site and realm are plain labels, fixed when the window is built.
 */
#include "gui/wx/credential_window.h"

#include <wx/sizer.h>

#include "gui/frame_strings.h"
#include "gui/wx/model_dialog.h"

namespace orvel::gui::wx {
namespace {

class CredentialWindow : public ModelDialog {
 public:
  CredentialWindow(WxUi& ui, CredentialDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.frame()(kFrameCredentialCaption)) {
    const Texts& t = ui.frame();
    CredentialDialog::Data& d = model.data;
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(form_.Label(this, "prompt", t(kFrameCredentialPrompt)), 0, wxALL, 4);
    // Two columns filled row by row, label then value, so the order of the Add calls is the
    // layout. The second column takes the spare width.
    auto* grid = new wxFlexGridSizer(2, 6, 12);
    grid->AddGrowableCol(1);
    grid->Add(form_.Label(this, "site_label", t(kFrameSite)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(form_.Label(this, "site", d.site), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(form_.Label(this, "realm_label", t(kFrameRealm)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(form_.Label(this, "realm", d.realm), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(form_.Label(this, "user_label", t(kFrameUserName)), 0, wxALIGN_CENTER_VERTICAL);
    wxTextCtrl* user = form_.Text(this, "user", &d.user, kCredentialLimit);
    // Room for about 28 characters; -1 leaves the height to the toolkit.
    user->SetMinSize(wxSize(user->GetCharWidth() * 28, -1));
    grid->Add(user, 1, wxEXPAND);
    grid->Add(form_.Label(this, "password_label", t(kFramePassword)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(form_.Text(this, "password", &d.password, kCredentialLimit, true), 1, wxEXPAND);
    content->Add(grid, 0, wxALL | wxEXPAND, 4);
    Finish(content);
    user->SetFocus();
  }

 private:
  // Adds no check of its own: an empty user name or password passes here too.
  bool Accept() override { return true; }
};

}  // namespace

std::unique_ptr<wxDialog> MakeCredentialWindow(WxUi& ui, CredentialDialog& model) {
  return std::make_unique<CredentialWindow>(ui, model);
}

}  // namespace orvel::gui::wx
