// The Setup page: password, gateway, spool and mailbox folders, DNS list.
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "control/control_strings.h"
#include "control/setup_page.h"
#include "control/wx/control_windows.h"
#include "gui/wx/entry_list_box.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"

namespace orvel::control {
namespace {

using gui::wx::Wx;

// Binds the edits to SetupPageData and sends the two name server commands through Run, which,
// unlike the plain button for the gateway table, also redisplays the values and reports a
// modification.
class SetupPageWindow : public gui::wx::ModelPage {
 public:
  SetupPageWindow(wxWindow* parent, gui::wx::WxUi& ui, SetupPage& page)
      : ModelPage(parent, ui, page), model_(page) {
    const gui::Texts& t = ui.texts();
    SetupPageData& d = model_.data;
    auto* content = new wxBoxSizer(wxVERTICAL);
    // Every row must fill three cells, with empty ones where it has nothing to show. Column 1,
    // counted from 0, is the one with the edits and takes all the spare width.
    auto* grid = new wxFlexGridSizer(3, 4, 6);
    grid->AddGrowableCol(1);
    grid->Add(form_.Label(this, "system_password_label", t(kSystemPassword)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(form_.Text(this, "system_password", &d.system_password, 128, true), 0, wxEXPAND);
    grid->AddSpacer(0);
    grid->Add(form_.Label(this, "send_gateway_label", t(kSmtpGateway)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(form_.Text(this, "send_gateway", &d.send_gateway, 256), 0, wxEXPAND);
    grid->Add(form_.Button(this, "gateway_table", t(kGatewayTable), [this] { model_.OnGatewayTable(); }));
    // The empty first cell moves the check box under the edits; the one after it closes the row.
    grid->AddSpacer(0);
    grid->Add(form_.Check(this, "mail_forward", t(kMailForward), &d.mail_forward));
    grid->AddSpacer(0);
    grid->Add(form_.Label(this, "spool_label", t(kSpoolFolder)), 0, wxALIGN_CENTER_VERTICAL);
    wxTextCtrl* spool = form_.Text(this, "spool", &d.spool, 256);
    // A column is as wide as its widest cell, so this minimum of about 40 characters serves the
    // other edits too, which expand to it.
    spool->SetMinSize(wxSize(spool->GetCharWidth() * 40, -1));
    grid->Add(spool, 0, wxEXPAND);
    grid->AddSpacer(0);
    grid->Add(form_.Label(this, "mailbox_label", t(kMailboxFolder)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(form_.Text(this, "mailbox", &d.mailbox, 256), 0, wxEXPAND);
    // Fills the third cell of the mailbox row. The limit of 6 is just the length of "Encode", the
    // longer of the two entries.
    grid->Add(form_.Combo(this, "inbox_data", {"Plain", "Encode"}, &d.inbox_data, 6));
    content->Add(grid, 0, wxALL | wxEXPAND, 4);

    // List, selection and edit all point into the same data, which is how the add and delete
    // commands can work without arguments. The proportion of 1 gives this box the spare height of
    // the page.
    content->Add(gui::wx::EntryListBox(form_, this,
                              {.caption = std::string(t(kDnsServer)),
                               .list_name = "dns",
                               .items = &d.dns,
                               .selection = &d.dns_selection,
                               .entry_name = "dns_entry",
                               .entry_label = {},
                               .entry = &d.dns_entry,
                               .entry_limit = 40,
                               .list_chars = 30,
                               .buttons = {{"dns_add", std::string(t(kAddButton)),
                                            [this] { Run(&SetupPage::OnAddNameServer); }},
                                           {"dns_delete", std::string(t(kDeleteButton)),
                                            [this] { Run(&SetupPage::OnDeleteNameServer); }}}}),
                 1, wxALL | wxEXPAND, 4);
    content->Add(form_.Check(this, "account_manager", t(kStartAccountManager), &d.account_manager), 0, wxALL,
                 4);
    Finish(content);
  }

 private:
  // The order matters: the typed entry must be in the model before the command uses it, and
  // ShowValues must come after it to show the changed list. Showing first would lose nothing in
  // the model but leave the old list on the screen.
  void Run(void (SetupPage::*command)()) {
    form_.FromWindow(nullptr);
    (model_.*command)();
    ShowValues();
    // The callback may be unset. When set it is called after each command, whether or not the
    // command changed anything.
    if (on_modified_) on_modified_();
  }

  SetupPage& model_;
};

}  // namespace

// Registers the window under the key "SetupPage"; a model of another type makes the dynamic_cast
// throw std::bad_cast.
void RegisterSetupPage(gui::wx::WxUi& ui) {
  ui.RegisterPage("SetupPage", [](wxWindow* parent, gui::PageModel& page, gui::wx::WxUi& ui) {
    return new SetupPageWindow(parent, ui, dynamic_cast<SetupPage&>(page));
  });
}

}  // namespace orvel::control
