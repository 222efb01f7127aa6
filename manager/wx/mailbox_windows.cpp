// The "Mail Control(ZEB.CTL)" and "Use Time" dialogs of the mailbox
// commands.
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "common/mailbox/mailbox_file_names.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"
#include "manager/mailbox_command_strings.h"
#include "manager/mailbox_dialogs.h"
#include "manager/manager_strings.h"
#include "manager/wx/manager_windows.h"

namespace orvel::manager {
namespace {

using gui::wx::Wx;

// The model holds the data and the rules; this window lays out controls bound to the fields of
// model.data by pointer. The model must therefore outlive the window, and its data must stay in
// place while the dialog is open.
class MailboxControlWindow : public gui::wx::ModelDialog {
 public:
  MailboxControlWindow(gui::wx::WxUi& ui, MailboxControlDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kMailControlCaption)), model_(model) {
    const gui::Texts& t = ui.texts();
    MailboxControlDialog::Data& d = model.data;
    constexpr std::size_t kMax = MailboxControlDialog::kMaxText;
    auto* content = new wxBoxSizer(wxVERTICAL);

    auto* who = new wxFlexGridSizer(2, 4, 8);
    who->Add(form_.Label(this, "account_label", t(kMcAccount)));
    who->Add(form_.Label(this, "account", d.account));
    who->Add(form_.Label(this, "folder_label", t(kMcMailbox)));
    who->Add(form_.Label(this, "folder", d.folder));
    content->Add(who, 0, wxALL, 4);

    auto* head = new wxBoxSizer(wxHORIZONTAL);
    head->Add(form_.Check(this, "enabled", t(kMcEnable), &d.enabled), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
              16);
    // Radios makes the buttons as one set sharing d.mode, but does not place them, so the loop
    // adds each to the row here.
    for (wxRadioButton* b :
         form_.Radios(this, "mode", {std::string(t(kMcAutoForward)), std::string(t(kMcAutoReply))}, &d.mode))
      head->Add(b, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    content->Add(head, 0, wxALL, 4);

    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    columns->Add(ForwardColumn(t, d, kMax), 1, wxEXPAND | wxRIGHT, 8);
    columns->Add(ReplyColumn(t, d, kMax), 1, wxEXPAND);
    content->Add(columns, 1, wxEXPAND | wxALL, 4);

    content->Add(form_.Check(this, "keep_copy", t(kMcKeepCopy), &d.keep_copy), 0, wxALL, 4);
    auto* addin = new wxBoxSizer(wxHORIZONTAL);
    addin->Add(form_.Label(this, "module_label", t(kMcAddIn)), 0, wxALIGN_CENTER_VERTICAL);
    addin->Add(form_.Text(this, "module", &d.module, kMax), 1, wxEXPAND | wxLEFT, 4);
    addin->Add(form_.Button(this, "select", t(kMcSelect), [this] { OnSelect(); }), 0, wxLEFT, 4);
    content->Add(addin, 0, wxEXPAND | wxALL, 4);
    // The edit buttons hand a fixed file name to the model's OnEditFile, so the window itself
    // neither opens nor reads a file.
    content->Add(form_.Button(this, "edit_zebctl", t(kMcEditZebCtl),
                              [this] { model_.OnEditFile(common::kControlName); }),
                 0, wxALL, 4);
    Finish(content);
  }

 private:
  // Builds the left column and returns its sizer for the constructor to place. Controls in a
  // framed group are created as children of its static box, not of the dialog, because wx expects
  // the box to be the parent of what it surrounds.
  wxSizer* ForwardColumn(const gui::Texts& t, MailboxControlDialog::Data& d, std::size_t max) {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, Wx(t(kMcAutoForward)));
    wxWindow* in = box->GetStaticBox();
    auto* permit = new wxBoxSizer(wxHORIZONTAL);
    permit->Add(form_.Check(in, "permit_from", t(kMcPermitFrom), &d.permit_from), 0, wxALIGN_CENTER_VERTICAL);
    permit->Add(
        form_.Button(in, "edit_from", t(kMcEditFrom), [this] { model_.OnEditFile(common::kPermitFromName); }),
        0, wxLEFT, 8);
    box->Add(permit, 0, wxALL, 2);
    box->Add(form_.Label(in, "forward_label", t(kMcForwardAddress)), 0, wxLEFT | wxTOP, 2);
    box->Add(form_.Text(in, "forward_address", &d.forward_address, max), 0, wxEXPAND | wxALL, 2);

    auto* report = new wxStaticBoxSizer(wxVERTICAL, in, Wx(t(kMcReportBox)));
    wxWindow* rin = report->GetStaticBox();
    const std::vector<wxRadioButton*> radios =
        form_.Radios(rin, "report",
                     {std::string(t(kMcPostmaster)), std::string(t(kMcDeliveryOrigin)),
                      std::string(t(kMcDiscard)), std::string(t(kMcSendTo))},
                     &d.report);
    // All buttons but the last are stacked; the last shares a row with its address field. With the
    // four texts above, i runs from 0 to 2 and radios.back() is the fourth. A new choice that
    // needs no field must go before the last one.
    for (std::size_t i = 0; i + 1 < radios.size(); ++i) report->Add(radios[i], 0, wxALL, 2);
    auto* send = new wxBoxSizer(wxHORIZONTAL);
    send->Add(radios.back(), 0, wxALIGN_CENTER_VERTICAL);
    send->Add(form_.Text(rin, "send_to", &d.send_to, max), 1, wxEXPAND | wxLEFT, 4);
    report->Add(send, 0, wxEXPAND | wxALL, 2);
    box->Add(report, 0, wxEXPAND | wxALL, 2);

    box->Add(form_.Check(in, "discard_attached", t(kMcDiscardAttached), &d.discard_attached), 0, wxALL, 2);
    auto* size = new wxBoxSizer(wxHORIZONTAL);
    size->Add(form_.Check(in, "limit_size", t(kMcLimitSize), &d.limit_size), 0, wxALIGN_CENTER_VERTICAL);
    size->Add(form_.Number(in, "size", &d.size, 10), 0, wxLEFT, 4);
    size->Add(form_.Label(in, "size_label", t(kBytesLabel)), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
    box->Add(size, 0, wxALL, 2);
    return box;
  }

  // Builds the right column in the same way as ForwardColumn: the static box is the parent, and
  // the caller places the returned sizer.
  wxSizer* ReplyColumn(const gui::Texts& t, MailboxControlDialog::Data& d, std::size_t max) {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, Wx(t(kMcReplyBox)));
    wxWindow* in = box->GetStaticBox();
    auto* grid = new wxFlexGridSizer(2, 4, 6);
    grid->AddGrowableCol(1);
    // Adds one label and text pair to the two-column grid. The name "from" gives the controls
    // "from_label" and "reply_from", while "subject" keeps its name without the prefix. Capturing
    // by reference is fine because row is called only while this method runs.
    const auto row = [&](const char* name, int label, std::string* value, std::size_t limit) {
      grid->Add(form_.Label(in, std::string(name) + "_label", t(label)), 0, wxALIGN_CENTER_VERTICAL);
      // Wrapping one side in std::string compares the characters; two plain const char pointers
      // would be compared by address.
      wxTextCtrl* text = form_.Text(
          in, name == std::string("subject") ? "subject" : std::string("reply_") + name, value, limit);
      text->SetMinSize(wxSize(text->GetCharWidth() * 28, -1));
      grid->Add(text, 1, wxEXPAND);
    };
    row("subject", kMcSubject, &d.subject, 0);
    row("from", kMcFrom, &d.reply_from, max);
    row("to", kMcTo, &d.reply_to, max);
    box->Add(grid, 0, wxEXPAND | wxALL, 2);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(form_.Button(in, "edit_body", t(kMcEditBody),
                              [this] { model_.OnEditFile(common::kAutoReplyTextName); }));
    buttons->Add(form_.Button(in, "edit_noreply", t(kMcEditNoReply),
                              [this] { model_.OnEditFile(common::kNoReplyName); }),
                 0, wxLEFT, 4);
    buttons->Add(form_.Button(in, "view_recorded", t(kMcViewRecorded),
                              [this] { model_.OnEditFile(common::kRepliedName); }),
                 0, wxLEFT, 4);
    box->Add(buttons, 0, wxALL, 2);
    box->Add(form_.Check(in, "attach_received", t(kMcAttachReceived), &d.attach_received), 0, wxALL, 2);
    // The wider left margin sets this box under the one above it, showing that it belongs to
    // attach_received; no_second_reply is set under record_addresses in the same way.
    box->Add(form_.Check(in, "delete_header", t(kMcDeleteHeader), &d.delete_header), 0, wxLEFT, 20);
    box->Add(form_.Check(in, "record_addresses", t(kMcRecordAddress), &d.record_addresses), 0, wxALL, 2);
    box->Add(form_.Check(in, "no_second_reply", t(kMcNoSecondReply), &d.no_second_reply), 0, wxLEFT, 20);
    return box;
  }

  // The order matters: the form's values are fetched first, so that the model works on what the
  // user has typed so far, and ShowValues comes last to bring the model's changes back to the
  // controls.
  void OnSelect() {
    form_.FromWindow(nullptr);
    model_.OnSelect(ui_, ui_.texts());
    ShowValues();
  }

  // Which controls are enabled is decided by the model, so a new rule belongs there and not in
  // this window.
  gui::ControlStates States() override { return model_.States(); }
  bool Accept() override { return Accepted(model_.OnOK(ui_.texts())); }

  MailboxControlDialog& model_;
};

// Shows a week as a table with one row for each day, bound straight to the entries of
// model.data.week.
class UseTimeWindow : public gui::wx::ModelDialog {
 public:
  UseTimeWindow(gui::wx::WxUi& ui, UseTimeDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kUseTimeCaption)), model_(model) {
    const gui::Texts& t = ui.texts();
    UseTimeDialog::Data& d = model.data;
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(form_.Check(this, "use_limitation", t(kUtLimitation), &d.use_limitation), 0, wxALL, 4);
    // The grid fills from left to right, three cells to a row. Each day must add exactly three
    // controls, or all later rows slip out from under the headings.
    auto* grid = new wxFlexGridSizer(3, 4, 12);
    grid->Add(form_.Label(this, "enable_label", t(kUtEnable)));
    grid->Add(form_.Label(this, "start_label", t(kUtStart)));
    grid->Add(form_.Label(this, "end_label", t(kUtEnd)));
    // The choices are the same for all days, so both lists are made once before the loop.
    const std::vector<std::string> starts = UseTimeDialog::StartItems();
    const std::vector<std::string> ends = UseTimeDialog::EndItems();
    for (std::size_t day = 0; day < 7; ++day) {
      const std::string name(UseTimeDialog::kDayNames[day]);
      // This has to be a reference: the controls are given the addresses of its fields, and a
      // local copy would be gone after each turn of the loop.
      common::UseTimeDay& values = d.week[day];
      // The captions are found by counting on from kUtSun, so the seven day texts need consecutive
      // numbers in the order of kDayNames. For day 3 the caption is kUtSun + 3 and the name is
      // kDayNames[3].
      grid->Add(form_.Check(this, name, t(kUtSun + static_cast<int>(day)), &values.enabled), 0,
                wxALIGN_CENTER_VERTICAL);
      grid->Add(form_.Combo(this, name + "_start", starts, &values.start, 0, true));
      grid->Add(form_.Combo(this, name + "_end", ends, &values.end, 0, true));
    }
    content->Add(grid, 0, wxALL, 8);
    Finish(content);
  }

 private:
  gui::ControlStates States() override { return model_.States(); }
  bool Accept() override { return Accepted(model_.OnOK(ui_.texts())); }

  UseTimeDialog& model_;
};

}  // namespace

void RegisterMailboxWindows(gui::wx::WxUi& ui) {
  // Each call pairs a window class with the model class its constructor takes; the two must match
  // for the template to build the window.
  RegisterWindow<MailboxControlWindow, MailboxControlDialog>(ui, "MailboxControl");
  RegisterWindow<UseTimeWindow, UseTimeDialog>(ui, "UseTime");
}

}  // namespace orvel::manager
