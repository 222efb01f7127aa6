// The Domain page and the domain detail dialog.
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "control/control_strings.h"
#include "control/domain_page.h"
#include "control/wx/control_windows.h"
#include "gui/wx/entry_list_box.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"

namespace orvel::control {
namespace {

using gui::wx::Wx;

// Besides showing the data, the window remembers the last seen selection and postmaster. Changed
// is not told which control was touched, so it compares the data with these two copies to find
// out.
class DomainPageWindow : public gui::wx::ModelPage {
 public:
  DomainPageWindow(wxWindow* parent, gui::wx::WxUi& ui, DomainPage& page)
      : ModelPage(parent, ui, page), model_(page) {
    const gui::Texts& t = ui.texts();
    DomainPageData& d = model_.data;
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, 4, 6);
    grid->AddGrowableCol(1);
    grid->Add(form_.Label(this, "address_family_label", t(kIpVersion)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(form_.Combo(this, "address_family",
                          {kAddressFamilies[0], kAddressFamilies[1], kAddressFamilies[2]}, &d.address_family,
                          9));
    grid->Add(form_.Label(this, "host_name_label", t(kHostName)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(form_.Text(this, "host_name", &d.host_name, 256), 0, wxEXPAND);
    wxStaticText* membership_label = form_.Label(this, "membership_label", t(kUsesMembership));
    grid->Add(membership_label, 0, wxALIGN_CENTER_VERTICAL);
    wxTextCtrl* membership = form_.Text(this, "membership", &d.membership, 63);
    // Leaving the field hands the typed membership to the model and then shows the data again,
    // since the model's handler may have altered it. The event is skipped first so that the
    // control's own focus handling still takes place.
    membership->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
      e.Skip();
      form_.FromWindow(nullptr);
      model_.OnMembershipKillFocus();
      ShowValues();
    });
    grid->Add(membership, 0, wxEXPAND);
    grid->Add(form_.Label(this, "mail_group_label", t(kLocalGroupOfMailUser)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(form_.Combo(this, "mail_group", d.groups, &d.mail_group, 0, true), 0, wxEXPAND);
    grid->Add(form_.Label(this, "postmaster_label", t(kPostmaster)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(form_.Text(this, "postmaster", &d.postmaster, 256), 0, wxEXPAND);
    content->Add(grid, 0, wxALL | wxEXPAND, 4);
    content->Add(
        form_.Check(this, "local_failures", t(kCopyFailuresToPostmaster), &d.local_failures_to_postmaster), 0,
        wxALL, 4);

    // EntryListBox creates the list box and stores it here through the last argument; the
    // double-click binding below depends on that and so has to come after the call.
    wxListBox* list = nullptr;
    content->Add(
        gui::wx::EntryListBox(
            form_, this,
            {.caption = std::string(t(kDomainList)),
             .list_name = "domains",
             .items = &d.domains,
             .selection = &d.selection,
             .entry_name = "new_domain",
             .entry_label = std::string(t(kNewDomain)),
             .entry = &d.new_domain,
             .entry_limit = 256,
             .list_chars = 36,
             .buttons =
                 {{"add", std::string(t(kAddButton)), [this] { Run(&DomainPage::OnAddDomain); }},
                  {"delete", std::string(t(kDeleteButton)), [this] { Run(&DomainPage::OnDeleteDomain); }},
                  {"detail", std::string(t(kDetailButton)), [this] { Run(&DomainPage::OnDomainDetail); }}}},
            &list),
        1, wxALL | wxEXPAND, 4);
    // A double click runs the same command as the detail button.
    list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { Run(&DomainPage::OnDomainDetail); });
    Finish(content);
  }

  // The copies are taken after the base class has activated the page. Values already there at that
  // point therefore do not count as edits when Changed first compares.
  void Activate() override {
    ModelPage::Activate();
    last_selection_ = model_.data.selection;
    last_postmaster_ = model_.data.postmaster;
  }

 private:
  gui::ControlStates States() override { return model_.States(); }

  // A new selection is handled first and rules out the postmaster branch, so a single change leads
  // to one handler at most. When the selection goes from 0 to 2, OnSelectDomain runs, the window
  // is filled again and 2 is remembered.
  void Changed() override {
    DomainPageData& d = model_.data;
    if (d.selection != last_selection_) {
      model_.OnSelectDomain();
      ShowValues();
    } else if (d.postmaster != last_postmaster_) {
      model_.OnPostmasterChange();
      if (d.postmaster != last_postmaster_) ShowValues();
    }
    // Remembered after the handlers have run, so that what they changed in the data is not
    // mistaken for a user's edit next time.
    last_selection_ = d.selection;
    last_postmaster_ = d.postmaster;
  }

  // The common path of the buttons and the double click: fetch the window's values, run the
  // model's command, show the result. The copies are then renewed so that the command's own
  // changes do not set off the handlers in Changed. The modified callback may be unset, and
  // calling an empty std::function would throw.
  void Run(void (DomainPage::*command)()) {
    form_.FromWindow(nullptr);
    (model_.*command)();
    ShowValues();
    last_selection_ = model_.data.selection;
    last_postmaster_ = model_.data.postmaster;
    if (on_modified_) on_modified_();
  }

  DomainPage& model_;
  // No row has index -1, so this stands for no selection until Activate stores the real one.
  int last_selection_ = -1;
  std::string last_postmaster_;
};

}  // namespace

void RegisterDomainWindows(gui::wx::WxUi& ui) {
  // The sheet finds the page's window by this name, so it has to equal the model's window name.
  ui.RegisterPage("DomainPage", [](wxWindow* parent, gui::PageModel& page, gui::wx::WxUi& ui) {
    return new DomainPageWindow(parent, ui, dynamic_cast<DomainPage&>(page));
  });
}

}  // namespace orvel::control
