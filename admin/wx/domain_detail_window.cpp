// The domain detail dialog.
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "admin/admin_strings.h"
#include "admin/domain_detail.h"
#include "admin/wx/admin_windows.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"

namespace orvel::admin {
namespace {

using gui::wx::Wx;

// Window over a DomainDetailDialog, with its controls bound to fields of model_.data. The three
// address fields also tell the model when they gain the focus, so it can change values while the
// dialog is open.
class DomainDetailWindow : public gui::wx::ModelDialog {
 public:
  DomainDetailWindow(gui::wx::WxUi& ui, DomainDetailDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kDomainDetailCaption)), model_(model) {
    const gui::Texts& t = ui.texts();
    DomainDetailDialog::Data& d = model_.data;
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxFlexGridSizer(2, 4, 6);
    top->AddGrowableCol(1);
    top->Add(form_.Label(this, "domain_label", t(kDomainLabel)), 0, wxALIGN_CENTER_VERTICAL);
    // The long names and passwords these take are shown as wide as the
    // fields below, whatever the labels beside them leave.
    const auto wide = [](wxTextCtrl* text) {
      // The width is 32 average characters, so it follows the font: at 7 pixels each that is 224.
      // The -1 leaves the height to the control.
      text->SetMinSize(wxSize(text->GetCharWidth() * 32, -1));
      return text;
    };
    // Both branches name the control "domain", but only the edit field is bound to d.name. With a
    // fixed name the label shows model.domain(), and nothing typed here can change it.
    if (model.name_editable()) {
      top->Add(wide(form_.Text(this, "domain", &d.name, 64)), 0, wxEXPAND);
    } else {
      top->Add(form_.Label(this, "domain", model.domain()), 0, wxALIGN_CENTER_VERTICAL);
    }
    top->Add(form_.Label(this, "operation_password_label", t(kOperationPassword)), 0,
             wxALIGN_CENTER_VERTICAL);
    top->Add(wide(form_.Text(this, "operation_password", &d.operation_password, 123, true)), 0, wxEXPAND);
    top->Add(form_.Label(this, "accounts_label", t(kAccountsToPermit)), 0, wxALIGN_CENTER_VERTICAL);
    top->Add(form_.Text(this, "accounts", &d.accounts, 11), 0, wxEXPAND);
    content->Add(top, 0, wxALL | wxEXPAND, 4);

    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, Wx(t(kSelectingMailbox)));
    // Parent for the controls in the group: wxWidgets wants them to be children of the static box,
    // not of the dialog.
    wxWindow* in = box->GetStaticBox();
    for (wxRadioButton* b : form_.Radios(
             in, "separate", {std::string(t(kCommonBox)), std::string(t(kSeparateBox))}, &d.separate)) {
      box->Add(b, 0, wxALL, 2);
    }
    auto* grid = new wxFlexGridSizer(2, 4, 6);
    grid->AddGrowableCol(1);
    // Adds a labelled edit row to the group's grid. `on_focus` is the model method to run when the
    // field gains the focus, or null for a field that needs none, such as "folder".
    auto edit = [&](const char* name, int label, std::string* value, std::size_t limit,
                    void (DomainDetailDialog::*on_focus)()) {
      grid->Add(form_.Label(in, std::string(name) + "_label", t(label)), 0, wxALIGN_CENTER_VERTICAL);
      wxTextCtrl* text = form_.Text(in, name, value, limit);
      text->SetMinSize(wxSize(text->GetCharWidth() * 32, -1));
      if (on_focus != nullptr) {
        // `on_focus` is captured by value, since the event arrives long after this helper and its
        // parameters are gone. Capturing it by reference would leave the handler with a dangling
        // one.
        text->Bind(wxEVT_SET_FOCUS, [this, on_focus](wxFocusEvent& e) {
          // Focus events must be skipped so that the native control still does its own focus work,
          // such as showing the caret.
          e.Skip();
          // The typed values go into the data first, so the model decides on what is really in the
          // window and ShowValues does not undo unsaved typing.
          form_.FromWindow(nullptr);
          (model_.*on_focus)();
          ShowValues();
        });
      }
      grid->Add(text, 0, wxEXPAND);
    };
    edit("smtp_ip", kIpSmtp, &d.smtp_ip, 0, &DomainDetailDialog::OnFocusSmtp);
    edit("pop3_ip", kIpPop3, &d.pop3_ip, 0, &DomainDetailDialog::OnFocusPop3);
    edit("imap4_ip", kIpImap4, &d.imap4_ip, 0, &DomainDetailDialog::OnFocusImap4);
    edit("folder", kFolderName, &d.folder, 256, nullptr);
    edit("bdn", kLdapBaseDn, &d.bdn, 0, nullptr);
    box->Add(grid, 1, wxALL | wxEXPAND, 4);
    content->Add(box, 1, wxALL | wxEXPAND, 4);
    Finish(content);
  }

 private:
  gui::ControlStates States() override { return model_.Enable(); }
  bool Accept() override { return Accepted(model_.OnOK(ui_.texts())); }

  // Not owned. The controls hold addresses inside its data, so it has to live longer than the
  // window.
  DomainDetailDialog& model_;
};

}  // namespace

// The model arrives as the general type; the reference cast throws std::bad_cast if it is not a
// DomainDetailDialog.
void RegisterDomainDetailWindow(gui::wx::WxUi& ui) {
  ui.RegisterDialog(
      "DomainDetail", [](wxWindow*, gui::DialogModel& model, gui::wx::WxUi& ui) -> std::unique_ptr<wxDialog> {
        return std::make_unique<DomainDetailWindow>(ui, dynamic_cast<DomainDetailDialog&>(model));
      });
}

}  // namespace orvel::admin
