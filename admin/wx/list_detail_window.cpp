// The list detail dialog of the control panel's Lists page and the
// account manager's list view.
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "admin/admin_strings.h"
#include "admin/list_detail.h"
#include "admin/wx/admin_windows.h"
#include "gui/wx/entry_list_box.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"

namespace orvel::admin {
namespace {

using gui::wx::Wx;

// Window over a ListDetailDialog. The constructor calls one builder per block of controls, and
// each builder binds its controls to fields of model_.data. Buttons go through Run(), while a
// click in the member list is noticed by Changed(); both keep last_selection_ up to date so that
// neither is taken for the other.
class ListDetailWindow : public gui::wx::ModelDialog {
 public:
  // The texts come from the model here and in the builders, not from the Ui, so the caption and
  // the labels share one source.
  ListDetailWindow(gui::wx::WxUi& ui, ListDetailDialog& model)
      : ModelDialog(ui, model.WindowName(), model.texts()(kListDetailCaption)), model_(model) {
    // Runs before any control exists, so whatever it puts into the data is there when the builders
    // read and bind it.
    model_.OnShown();
    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(MembersColumn(), 0, wxEXPAND | wxRIGHT, 8);

    // Right: the values.
    auto* right = new wxBoxSizer(wxVERTICAL);
    // The builders create their controls as they are called, and wxWidgets takes the default tab
    // order from creation order. Moving a call therefore changes keyboard navigation as well as
    // layout.
    right->Add(ValueGrid(), 0, wxEXPAND | wxBOTTOM, 4);
    right->Add(CheckGrid(), 0, wxEXPAND | wxBOTTOM, 4);
    right->Add(ModeratorKeyRow(), 0, wxBOTTOM, 4);
    right->Add(SaveBox(), 0, wxEXPAND | wxBOTTOM, 4);
    right->Add(RadioGroups(), 0, wxEXPAND);
    content->Add(right, 1, wxEXPAND);
    Finish(content);
  }

 private:
  // Left: the name and the members.
  wxSizer* MembersColumn() {
    const gui::Texts& t = model_.texts();
    ListDetailDialog::Data& d = model_.data;
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(form_.Label(this, "name_label", t(kMailingListName)), 0, wxBOTTOM, 2);
    // An editable name is bound to d.name; otherwise a label of the same control name shows
    // model_.list() and takes no input.
    if (model_.name_editable()) {
      left->Add(form_.Text(this, "name", &d.name, 256), 0, wxEXPAND | wxBOTTOM, 4);
    } else {
      left->Add(form_.Label(this, "name", model_.list()), 0, wxBOTTOM, 4);
    }
    auto* members = new wxStaticBoxSizer(wxVERTICAL, this, Wx(t(kMemberList)));
    wxWindow* in = members->GetStaticBox();
    // Bound to two fields at once: the entries and the index of the selected one. Changed()
    // watches the second.
    wxListBox* list = form_.List(in, "members", &d.members, &d.member_selection);
    // Room for about 30 characters by 10 lines in the current font: with 7x15 pixel characters,
    // 210x150.
    list->SetMinSize(wxSize(list->GetCharWidth() * 30, list->GetCharHeight() * 10));
    members->Add(list, 1, wxEXPAND | wxALL, 2);
    members->Add(form_.Label(in, "new_member_label", t(kNewMember)), 0, wxTOP, 2);
    members->Add(form_.Text(in, "new_member", &d.new_member, 256), 0, wxEXPAND | wxALL, 2);
    // One row per button: control name, caption id and the model method it runs. A new button
    // needs only a new row in the table below.
    struct MemberButton {
      const char* name;
      int label;
      void (ListDetailDialog::*command)();
    };
    static constexpr MemberButton kMemberButtons[] = {
        {"member_add", kAddButton, &ListDetailDialog::OnAddMember},
        {"member_delete", kDeleteButton, &ListDetailDialog::OnDeleteMember},
        {"member_import", kImportButton, &ListDetailDialog::OnImportMembers},
        {"member_export", kExportButton, &ListDetailDialog::OnExportMembers},
    };
    // Two columns, so the four buttons fall into two rows in table order: add and delete, then
    // import and export.
    auto* member_buttons = new wxGridSizer(2, 2, 2);
    for (const MemberButton& b : kMemberButtons) {
      // The method pointer is copied into the handler, which is called long after the loop and its
      // `b` have ended.
      member_buttons->Add(
          form_.Button(in, b.name, t(b.label), [this, command = b.command] { Run(command); }));
    }
    members->Add(member_buttons, 0, wxALL, 2);
    left->Add(members, 1, wxEXPAND);
    return left;
  }

  wxSizer* ValueGrid() {
    const gui::Texts& t = model_.texts();
    ListDetailDialog::Data& d = model_.data;
    auto* grid = new wxFlexGridSizer(2, 4, 6);
    grid->AddGrowableCol(1);
    // Adds a label and an edit field as one grid row. It captures the local grid by reference, so
    // it must not be kept beyond this method.
    auto text = [&](const char* name, int label, std::string* value, std::size_t limit, bool masked = false) {
      grid->Add(form_.Label(this, std::string(name) + "_label", t(label)), 0, wxALIGN_CENTER_VERTICAL);
      wxTextCtrl* field = form_.Text(this, name, value, limit, masked);
      field->SetMinSize(wxSize(field->GetCharWidth() * 28, -1));
      grid->Add(field, 0, wxEXPAND);
      return field;
    };
    text("list_password", kListPasswordLabel, &d.list_password, 128, true);
    grid->Add(form_.Label(this, "ml_id_label", t(kCounterLabel)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(form_.Number(this, "ml_id", &d.ml_id, 10), 0, wxEXPAND);
    text("ml_token", kTagPatternLabel, &d.ml_token, 0);
    text("moderator", kModeratorLabel, &d.moderator, 256);
    return grid;
  }

  wxSizer* CheckGrid() {
    // One row per check box. `value` is a pointer to a member, which names a field of Data without
    // tying it to an object, so the table can be static and constant.
    struct CheckRow {
      const char* name;
      int label;
      bool ListDetailDialog::Data::*value;
    };
    static constexpr CheckRow kChecks[] = {
        {"deletes_attachment", kDeleteAttachments, &ListDetailDialog::Data::deletes_attachment},
        {"no_from", kDontUseFrom, &ListDetailDialog::Data::no_from},
        {"reply_to", kReplyToHeader, &ListDetailDialog::Data::reply_to},
        {"extend_header", kExtensionHeader, &ListDetailDialog::Data::extend_header},
        {"moderator_join", kModeratorJoin, &ListDetailDialog::Data::moderator_join},
        {"moderator_leave", kModeratorLeave, &ListDetailDialog::Data::moderator_leave},
        {"no_reply", kDontReply, &ListDetailDialog::Data::no_reply},
    };
    const gui::Texts& t = model_.texts();
    auto* checks = new wxGridSizer(2, 2, 8);
    for (const CheckRow& row : kChecks) {
      // Applies the row's member pointer to this dialog's data and takes the address: the
      // "no_from" row yields &model_.data.no_from. The check box is bound to that bool.
      checks->Add(form_.Check(this, row.name, t(row.label), &(model_.data.*row.value)));
    }
    return checks;
  }

  wxSizer* ModeratorKeyRow() {
    const gui::Texts& t = model_.texts();
    auto* key = new wxBoxSizer(wxHORIZONTAL);
    key->Add(form_.Label(this, "moderator_key_label", t(kModeratorKeyLabel)), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    key->Add(form_.Number(this, "moderator_key", &model_.data.moderator_key, 10), 0, wxRIGHT, 4);
    key->Add(form_.Label(this, "minutes", t(kMinutes)), 0, wxALIGN_CENTER_VERTICAL);
    return key;
  }

  wxSizer* SaveBox() {
    const gui::Texts& t = model_.texts();
    ListDetailDialog::Data& d = model_.data;
    auto* save = new wxStaticBoxSizer(wxVERTICAL, this, Wx(t(kSaveList)));
    // Parent for every control in this group, as wxWidgets expects of a wxStaticBoxSizer.
    wxWindow* sb = save->GetStaticBox();
    save->Add(form_.Check(sb, "list_save", t(kSaveList), &d.list_save), 0, wxALL, 2);
    auto* folder = new wxBoxSizer(wxHORIZONTAL);
    folder->Add(form_.Label(sb, "list_save_folder_label", t(kFolderLabel)), 0,
                wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    wxTextCtrl* folder_text = form_.Text(sb, "list_save_folder", &d.list_save_folder, 256);
    // Lets the model look at the folder once the user leaves the field, not on each key. Skip()
    // comes first because the native control needs the event too; ShowValues then displays
    // whatever the model made of the text.
    folder_text->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
      e.Skip();
      form_.FromWindow(nullptr);
      model_.OnSaveFolderKillFocus();
      ShowValues();
    });
    folder->Add(folder_text, 1, wxRIGHT, 4);
    folder->Add(form_.Button(sb, "view", t(kViewButton), [this] { Run(&ListDetailDialog::OnViewFolder); }));
    save->Add(folder, 0, wxEXPAND | wxALL, 2);
    auto* module = new wxBoxSizer(wxHORIZONTAL);
    module->Add(form_.Label(sb, "auto_module_label", t(kAddInProcess)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
                4);
    module->Add(form_.Text(sb, "auto_module", &d.auto_module, 256), 1, wxRIGHT, 4);
    module->Add(
        form_.Button(sb, "select", t(kSelectButton), [this] { Run(&ListDetailDialog::OnSelectModule); }));
    save->Add(module, 0, wxEXPAND | wxALL, 2);
    return save;
  }

  wxSizer* RadioGroups() {
    const gui::Texts& t = model_.texts();
    ListDetailDialog::Data& d = model_.data;
    auto* radios = new wxBoxSizer(wxHORIZONTAL);
    // Builds a captioned box of radio buttons bound to `value` and adds it to the row. It returns
    // the box so that the caller can put further controls under the buttons, as the report and
    // rule groups do.
    auto group = [&](int caption, const char* name, const std::vector<int>& labels, std::uint32_t* value) {
      auto* box = new wxStaticBoxSizer(wxVERTICAL, this, Wx(t(caption)));
      std::vector<std::string> texts;
      texts.reserve(labels.size());
      for (int l : labels) texts.emplace_back(t(l));
      for (wxRadioButton* b : form_.Radios(box->GetStaticBox(), name, texts, value)) box->Add(b, 0, wxALL, 2);
      radios->Add(box, 1, wxEXPAND | wxRIGHT, 4);
      return box;
    };
    wxStaticBoxSizer* report = group(kBounceReport, "bounce_action",
                                     {kBounceDiscard, kBounceReturn, kBounceSendTo}, &d.bounce_action);
    // Its parent is the box made by group(), like the radio buttons above it, and not the dialog.
    report->Add(form_.Text(report->GetStaticBox(), "bounces_to", &d.bounces_to, 256), 0, wxEXPAND | wxALL, 2);
    group(kWhoCanPost, "who_can_post", {kPostAnyone, kPostMember, kPostModerator}, &d.who_can_post);
    wxStaticBoxSizer* rule =
        group(kDeliveryRule, "delivery_rule", {kDomainUnit, kEqualDivision}, &d.delivery_rule);
    rule->Add(form_.Label(rule->GetStaticBox(), "division_label", t(kDivisionNumber)), 0, wxALL, 2);
    rule->Add(form_.Number(rule->GetStaticBox(), "division", &d.division, 11), 0, wxALL, 2);
    return radios;
  }

  gui::ControlStates States() override { return model_.Enable(); }
  bool Accept() override { return Accepted(model_.OnOK()); }
  // Calls OnSelectMember only when the selected row has moved. Going from row 2 to row 4 stores 4,
  // tells the model and shows its values; later changes with row 4 still selected do nothing here.
  // The index is stored before ShowValues, so a nested Changed() caused by it would find no
  // difference.
  void Changed() override {
    if (model_.data.member_selection != last_selection_) {
      last_selection_ = model_.data.member_selection;
      model_.OnSelectMember();
      ShowValues();
    }
  }

  // The shared path of the command buttons: window to data, model command, data to window. A
  // command run without the first step would miss text just typed, such as a new member's address.
  void Run(void (ListDetailDialog::*command)()) {
    form_.FromWindow(nullptr);
    (model_.*command)();
    ShowValues();
    // A command may itself move the selection, for example by deleting the selected member.
    // Recording the result keeps the next Changed() from treating that as a click and calling
    // OnSelectMember.
    last_selection_ = model_.data.member_selection;
  }

  ListDetailDialog& model_;
  // Starts at -1, wxWidgets' value for no selection, so the first row chosen counts as a change.
  int last_selection_ = -1;
};

}  // namespace

// The factory relies on the model being a ListDetailDialog; with another type the reference cast
// throws std::bad_cast.
void RegisterListDetailWindow(gui::wx::WxUi& ui) {
  ui.RegisterDialog("ListDetail",
                    [](wxWindow*, gui::DialogModel& model, gui::wx::WxUi& ui) -> std::unique_ptr<wxDialog> {
                      return std::make_unique<ListDetailWindow>(ui, dynamic_cast<ListDetailDialog&>(model));
                    });

}

}  // namespace orvel::admin
