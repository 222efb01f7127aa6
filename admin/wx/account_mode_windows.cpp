// The account-source dialogs: "Management of Account" and "LDAP Details".
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "admin/account_mode.h"
#include "admin/admin_strings.h"
#include "admin/wx/admin_windows.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"

namespace orvel::admin {
namespace {

using gui::wx::Wx;

// Window over an AccountModeDialog. The controls are bound to fields of model_.data by pointer, so
// a handler first brings the typed values into the data, then calls the model, then shows what the
// model changed. The group list and the selection are tracked here by hand, outside that binding.
class AccountModeWindow : public gui::wx::ModelDialog {
 public:
  // Keeps a reference to `model` and hands out addresses inside its data, so the model must
  // outlive the window.
  AccountModeWindow(gui::wx::WxUi& ui, AccountModeDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kAccountModeCaption)), model_(model) {
    const gui::Texts& t = ui.texts();
    AccountModeDialog::Data& d = model_.data;
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* choices = new wxBoxSizer(wxHORIZONTAL);
    radios_ = form_.Radios(
        this, "choice",
        {std::string(t(kWindowsAccount)), std::string(t(kSoftAccount)), std::string(t(kLdapAccount))},
        &d.selection);
    for (wxRadioButton* b : radios_) choices->Add(b, 0, wxALL, 4);
    content->Add(choices, 0, wxALL, 4);

    auto* grid = new wxFlexGridSizer(3, 6, 8);
    grid->AddGrowableCol(1);
    wxStaticText* text_label = form_.Label(this, "text_label", t(kPdcLabel));
    // The column is sized for the widest of the three captions this label can carry, so switching
    // between them does not move the fields beside it.
    text_label->SetMinSize(Widest(text_label, {kPdcLabel, kAccountFolderLabel, kLdapServerLabel}));
    grid->Add(text_label, 0, wxALIGN_CENTER_VERTICAL);
    wxTextCtrl* text = form_.Text(this, "text", &d.text, 255);
    text->SetMinSize(wxSize(text->GetCharWidth() * 30, -1));
    grid->Add(text, 0, wxEXPAND);
    // FromWindow must come before OnView, or the model would work on stale data and ShowValues
    // would then overwrite what the user had typed.
    grid->Add(form_.Button(this, "view", t(kViewButton), [this] {
      form_.FromWindow(nullptr);
      model_.OnView(ui_);
      ShowValues();
    }));
    wxStaticText* group_label = form_.Label(this, "group_label", t(kLocalGroupLabel));
    group_label->SetMinSize(Widest(group_label, {kGroupLabel, kLocalGroupLabel}));
    grid->Add(group_label, 0, wxALIGN_CENTER_VERTICAL);
    group_ = form_.Combo(this, "group", {}, &d.group, 255, true);
    grid->Add(group_, 0, wxEXPAND);
    grid->Add(form_.Button(this, "detail", t(kDetailButton), [this] {
      form_.FromWindow(nullptr);
      model_.OnDetail(ui_);
      ShowValues();
    }));
    grid->Add(form_.Label(this, "export_label", t(kExportPasswordForm)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(form_.Combo(this, "export_form", {std::string(t(kEncode)), std::string(t(kPlain))},
                          &d.export_form, 0, true),
              0, wxEXPAND);
    grid->AddSpacer(0);
    content->Add(grid, 0, wxALL | wxEXPAND, 4);

    // The group list is refreshed each time it is opened. The current fields go to the model
    // first, since the groups may depend on them; Skip() then lets the control carry on with its
    // own drop-down handling.
    group_->Bind(wxEVT_COMBOBOX_DROPDOWN, [this](wxCommandEvent& e) {
      form_.FromWindow(nullptr);
      model_.OnGroupDropDown();
      ShowGroups();
      e.Skip();
    });
    // Records the opening selection, so that Changed() does not mistake it for a choice the user
    // just made and run OnSelect.
    selection_ = d.selection;
    // "OK" only: Escape and the close box cancel.
    Finish(content, false);
    // Shows the groups the model already holds; later refills come from the drop-down handler and
    // from Changed().
    ShowGroups();
  }

 private:
  // Sets each text on the label in turn and keeps the largest width and height seen: best sizes of
  // 40x13 and 62x13 give 62x13. The label is left with the text of the last id, so the order of
  // `ids` matters.
  wxSize Widest(wxStaticText* label, std::initializer_list<int> ids) {
    wxSize size(0, 0);
    for (int id : ids) {
      label->SetLabel(Wx(ui_.texts()(id)));
      // wxWidgets caches a window's best size; dropping the cached one makes the next call measure
      // the new text.
      label->InvalidateBestSize();
      size.IncTo(label->GetBestSize());
    }
    return size;
  }

  // The list's entries, the typed text kept.
  void ShowGroups() {
    // Clear() on a combo box also empties its text field, so the text is saved first.
    // ChangeValue() puts it back without sending a text event, which SetValue() would do.
    const wxString typed = group_->GetValue();
    group_->Clear();
    for (const std::string& g : model_.data.groups) group_->Append(Wx(g));
    group_->ChangeValue(typed);
  }

  gui::ControlStates States() override { return model_.Enable(); }

  // Acts only when the account choice differs from the last one handled, so edits in other fields
  // do not run OnSelect again. Going from 0 to 2 stores 2 and calls OnSelect(2); the next call
  // finds 2 equal to 2 and returns. Storing before the call means a nested Changed() would stop at
  // the comparison too.
  void Changed() override {
    if (model_.data.selection == selection_) return;
    selection_ = model_.data.selection;
    model_.OnSelect(selection_);
    ShowGroups();
  }

  bool Accept() override { return Accepted(model_.OnOK()); }

  AccountModeDialog& model_;
  std::vector<wxRadioButton*> radios_;
  wxComboBox* group_ = nullptr;
  // The selection last handled: the opening one, then each one passed to OnSelect.
  std::uint32_t selection_ = 0;
};

// Two columns of fields bound straight to the LdapDetailsDialog data. Unlike AccountModeWindow it
// has no handlers of its own, so the model only needs to outlive the window.
class LdapDetailsWindow : public gui::wx::ModelDialog {
 public:
  LdapDetailsWindow(gui::wx::WxUi& ui, LdapDetailsDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kLdapDetailsCaption)), model_(model) {
    const gui::Texts& t = ui.texts();
    LdapDetailsDialog::Data& d = model_.data;
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxFlexGridSizer(2, 6, 8);
    left->AddGrowableCol(1);
    // Adds one row, a label and an edit field, to `grid`. The label's control name is derived from
    // the field's: "server" gets "server_label". The reference captures are fine because the
    // helper is used only inside this constructor.
    auto text = [&](wxFlexGridSizer* grid, wxWindow* parent, const char* name, int label, std::string* value,
                    bool masked = false) {
      grid->Add(form_.Label(parent, std::string(name) + "_label", t(label)), 0, wxALIGN_CENTER_VERTICAL);
      wxTextCtrl* edit = form_.Text(parent, name, value, 255, masked);
      edit->SetMinSize(wxSize(edit->GetCharWidth() * 24, -1));
      grid->Add(edit, 0, wxEXPAND);
    };
    auto number = [&](wxFlexGridSizer* grid, wxWindow* parent, const char* name, int label,
                      std::uint32_t* value) {
      grid->Add(form_.Label(parent, std::string(name) + "_label", t(label)), 0, wxALIGN_CENTER_VERTICAL);
      grid->Add(form_.Number(parent, name, value), 0, wxEXPAND);
    };
    text(left, this, "server", kLdapServerLabel, &d.server);
    number(left, this, "port", kLdapPort, &d.port);
    text(left, this, "admin_id", kLdapUsername, &d.admin_id);
    text(left, this, "admin_password", kLdapPassword, &d.admin_password, true);
    text(left, this, "rdn", kLdapRdn, &d.rdn);
    text(left, this, "base_dn", kLdapBaseDn, &d.base_dn);
    text(left, this, "filter", kLdapScope, &d.filter);
    text(left, this, "object_class", kLdapObjectClass, &d.object_class);
    text(left, this, "mail_group", kLdapMailGroup, &d.mail_group);
    columns->Add(left, 1, wxALL | wxEXPAND, 4);

    auto* schema = new wxStaticBoxSizer(wxVERTICAL, this, Wx(t(kLdapSchemaNames)));
    // Fields inside the group are made children of the static box itself, the parent wxWidgets
    // expects for controls in a wxStaticBoxSizer.
    wxWindow* in = schema->GetStaticBox();
    auto* right = new wxFlexGridSizer(2, 6, 8);
    right->AddGrowableCol(1);
    text(right, in, "schema_id", kLdapUid, &d.schema_id);
    text(right, in, "schema_password", kLdapUserPassword, &d.schema_password);
    text(right, in, "schema_name", kLdapDisplayName, &d.schema_name);
    text(right, in, "schema_home", kLdapHomeDirectory, &d.schema_home);
    text(right, in, "schema_member", kLdapMember, &d.schema_member);
    text(right, in, "schema_account_control", kLdapAccountControl, &d.schema_account_control);
    number(right, in, "account_control_code", kLdapCode, &d.account_control_code);
    schema->Add(right, 1, wxALL | wxEXPAND, 4);
    columns->Add(schema, 1, wxALL | wxEXPAND, 4);
    Finish(columns);
  }

 private:
  // OK is accepted without a check at this point.
  bool Accept() override { return true; }
  LdapDetailsDialog& model_;
};

}  // namespace

// Each factory casts the general model to the type its window needs. The cast is to a reference,
// so a model of another type under the same name throws std::bad_cast instead of yielding null.
void RegisterAccountModeWindows(gui::wx::WxUi& ui) {
  ui.RegisterDialog("AccountMode",
                    [](wxWindow*, gui::DialogModel& model, gui::wx::WxUi& ui) -> std::unique_ptr<wxDialog> {
                      return std::make_unique<AccountModeWindow>(ui, dynamic_cast<AccountModeDialog&>(model));
                    });
  ui.RegisterDialog("LdapDetails",
                    [](wxWindow*, gui::DialogModel& model, gui::wx::WxUi& ui) -> std::unique_ptr<wxDialog> {
                      return std::make_unique<LdapDetailsWindow>(ui, dynamic_cast<LdapDetailsDialog&>(model));
                    });
}

}  // namespace orvel::admin
