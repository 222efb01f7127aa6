// The Relay and Logging pages.
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "control/control_strings.h"
#include "control/logging_page.h"
#include "control/relay_page.h"
#include "control/wx/control_windows.h"
#include "gui/wx/entry_list_box.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"

namespace orvel::control {
namespace {

using gui::wx::Wx;

// Shows the relay limits in a grid, with a row of buttons for further dialogs below it. Each edit
// is given the address of a field in model_.data, and CheckValues validates that same data, so the
// page object has to outlive this window.
class RelayPageWindow : public gui::wx::ModelPage {
 public:
  RelayPageWindow(wxWindow* parent, gui::wx::WxUi& ui, RelayPage& page)
      : ModelPage(parent, ui, page), model_(page) {
    const gui::Texts& t = ui.texts();
    RelayPageData& d = model_.data;
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(3, 6, 8);
    // Adds one row to the grid and must put in exactly three cells, because the sizer fills its
    // three columns strictly in the order of the Add calls. The name is a prefix for the controls
    // around the edit: "max_size" gives "max_size_label" and "max_size_unit".
    auto row = [&](const char* name, int label, wxTextCtrl* edit, bool unit) {
      grid->Add(form_.Label(this, std::string(name) + "_label", t(label)), 0, wxALIGN_CENTER_VERTICAL);
      edit->SetMinSize(wxSize(edit->GetCharWidth() * 22, -1));
      grid->Add(edit);
      if (unit) {
        grid->Add(form_.Label(this, std::string(name) + "_unit", t(kByteUnit)), 0, wxALIGN_CENTER_VERTICAL);
      } else {
        // A row without a unit still takes up its third cell; otherwise the label of a row added
        // after it would move up into this one.
        grid->AddSpacer(0);
      }
    };
    row("max_size", kReceivingSizeLimit, form_.Number(this, "max_size", &d.max_size, 10), true);
    // This limit goes through Text while the other two go through Number, so its field holds what
    // was typed and Validate has to judge it.
    row("mailbox_limit", kMailboxSizeLimit,
        form_.Text(this, "mailbox_limit", &d.mailbox_limit, kMailboxLimitChars), true);
    row("rcpt_maximum", kRcptLimit, form_.Number(this, "rcpt_maximum", &d.rcpt_maximum, 10), false);
    content->Add(grid, 0, wxALL, 4);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(form_.Button(this, "setting_table", t(kSettingTable), [this] { model_.OnSettingTable(); }),
                 0, wxRIGHT, 6);
    buttons->Add(form_.Button(this, "ordb", t(kLimitingByOrdb), [this] { model_.OnOrdb(); }), 0, wxRIGHT, 6);
    buttons->Add(form_.Button(this, "trusted_ips", t(kTrustedIps), [this] { model_.OnTrustedIps(); }));
    content->Add(buttons, 0, wxALL, 4);
    Finish(content);
  }

 private:
  std::optional<gui::FieldError> CheckValues() override { return model_.data.Validate(ui_.texts()); }

  RelayPage& model_;
};

// Shows the log switches and the list of copy addresses. OnSelectCopy is handed to the base class
// as the reaction to a new selection, and the add and delete buttons go through Run, so list,
// selection and edit stay tied to one LoggingPageData.
class LoggingPageWindow : public gui::wx::SelectionPage<LoggingPage> {
 public:
  LoggingPageWindow(wxWindow* parent, gui::wx::WxUi& ui, LoggingPage& page)
      : gui::wx::SelectionPage<LoggingPage>(parent, ui, page, &LoggingPage::OnSelectCopy) {
    const gui::Texts& t = ui.texts();
    LoggingPageData& d = model_.data;
    auto* content = new wxBoxSizer(wxVERTICAL);
    // Two columns filled row by row: the first row is mail_in_log and accept_log, and imap4_log,
    // the seventh, stands alone in the fourth. Inserting a check box shifts all those after it.
    auto* checks = new wxFlexGridSizer(2, 4, 16);
    checks->Add(form_.Check(this, "mail_in_log", t(kSmtpInLog), &d.mail_in_log));
    checks->Add(form_.Check(this, "accept_log", t(kAcceptLog), &d.accept_log));
    checks->Add(form_.Check(this, "mail_out_log", t(kSmtpOutLog), &d.mail_out_log));
    checks->Add(form_.Check(this, "sender2_log", t(kSender2Log), &d.sender2_log));
    checks->Add(form_.Check(this, "pop3_log", t(kPop3Log), &d.pop3_log));
    checks->Add(form_.Check(this, "mail_fail_log", t(kFailureLog), &d.mail_fail_log));
    checks->Add(form_.Check(this, "imap4_log", t(kImap4Log), &d.imap4_log));
    content->Add(checks, 0, wxALL, 4);
    content->Add(form_.Check(this, "vlog", t(kVLogWarning), &d.vlog), 0, wxALL, 4);

    content->Add(
        gui::wx::EntryListBox(
            form_, this,
            {.caption = std::string(t(kCopyForwarding)),
             .list_name = "copies",
             .items = &d.copies,
             .selection = &d.selection,
             .entry_name = "copy_address",
             .entry_label = std::string(t(kCopyAddress)),
             .entry = &d.copy_address,
             .entry_limit = 256,
             .list_chars = 36,
             .buttons = {{"add", std::string(t(kAddButton)), [this] { Run(&LoggingPage::OnAddCopy); }},
                         {"delete", std::string(t(kDeleteButton)),
                          [this] { Run(&LoggingPage::OnDeleteCopy); }}}}),
        1, wxALL | wxEXPAND, 4);
    Finish(content);
  }
};

}  // namespace

// The strings are the keys the windows are registered under. The dynamic_cast is to a reference,
// so a page model of another type throws std::bad_cast instead of giving a window on the wrong
// data.
void RegisterRelayLoggingPages(gui::wx::WxUi& ui) {
  ui.RegisterPage("RelayPage", [](wxWindow* parent, gui::PageModel& page, gui::wx::WxUi& ui) {
    return new RelayPageWindow(parent, ui, dynamic_cast<RelayPage&>(page));
  });
  ui.RegisterPage("LoggingPage", [](wxWindow* parent, gui::PageModel& page, gui::wx::WxUi& ui) {
    return new LoggingPageWindow(parent, ui, dynamic_cast<LoggingPage&>(page));
  });
}

}  // namespace orvel::control
