// The Aliases and Lists pages and the list detail dialog (which the
// account manager shows too).
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "control/aliases_page.h"
#include "control/control_strings.h"
#include "admin/list_detail.h"
#include "control/lists_page.h"
#include "control/wx/control_windows.h"
#include "gui/wx/entry_list_box.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"

namespace orvel::control {
namespace {

using gui::wx::Wx;

// The base class template holds the model and the Run helper and is given the handler for a
// changed selection, so this class consists of its layout alone.
class AliasesPageWindow : public gui::wx::SelectionPage<AliasesPage> {
 public:
  AliasesPageWindow(wxWindow* parent, gui::wx::WxUi& ui, AliasesPage& page)
      : gui::wx::SelectionPage<AliasesPage>(parent, ui, page, &AliasesPage::OnSelect) {
    const gui::Texts& t = ui.texts();
    AliasesPageData& d = model_.data;
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(form_.Label(this, "aliases_label", t(kAliasesLabel)), 0, wxALL, 4);
    // The list is bound to the model's rows and to the selected index, which is how OnSelect and
    // OnDelete learn from the data which alias is meant.
    wxListBox* list = form_.List(this, "aliases", &d.items, &d.selection);
    list->SetMinSize(wxSize(list->GetCharWidth() * 56, list->GetCharHeight() * 10));
    content->Add(list, 1, wxALL | wxEXPAND, 4);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(form_.Label(this, "name_label", t(kAliasNameLabel)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    // Both entry fields have proportion 1 and share the width left over by the labels equally:
    // with 300 pixels to spare, each gets 150.
    row->Add(form_.Text(this, "name", &d.name), 1, wxRIGHT, 4);
    row->Add(form_.Label(this, "arrow", t(kAliasArrow)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    row->Add(form_.Text(this, "target", &d.target), 1);
    content->Add(row, 0, wxALL | wxEXPAND, 4);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The command is passed as a member pointer, so adding and deleting go through the same Run
    // steps and differ only in the model method called.
    buttons->Add(form_.Button(this, "add", t(kAddButton), [this] { Run(&AliasesPage::OnAdd); }), 0, wxRIGHT,
                 4);
    buttons->Add(form_.Button(this, "delete", t(kDeleteButton), [this] { Run(&AliasesPage::OnDelete); }));
    content->Add(buttons, 0, wxALL, 4);
    Finish(content);
  }
};

// Works like the aliases page, but leaves the arrangement of list, entry field and buttons to
// EntryListBox and adds a double click.
class ListsPageWindow : public gui::wx::SelectionPage<ListsPage> {
 public:
  ListsPageWindow(wxWindow* parent, gui::wx::WxUi& ui, ListsPage& page)
      : gui::wx::SelectionPage<ListsPage>(parent, ui, page, &ListsPage::OnSelect) {
    const gui::Texts& t = ui.texts();
    ListsPageData& d = model_.data;
    auto* content = new wxBoxSizer(wxVERTICAL);
    // Receives the list box created inside EntryListBox, so it is null until that call is done.
    wxListBox* list = nullptr;
    content->Add(
        gui::wx::EntryListBox(
            form_, this,
            {.caption = std::string(t(kMailingListsLabel)),
             .list_name = "lists",
             .items = &d.lists,
             .selection = &d.selection,
             .entry_name = "new_name",
             .entry_label = std::string(t(kNewListName)),
             .entry = &d.new_name,
             .entry_limit = 256,
             .list_chars = 40,
             .buttons = {{"add", std::string(t(kAddButton)), [this] { Run(&ListsPage::OnAdd); }},
                         {"delete", std::string(t(kDeleteButton)), [this] { Run(&ListsPage::OnDelete); }},
                         {"members", std::string(t(kMembersButton)), [this] { Run(&ListsPage::OnDetail); }}}},
            &list),
        1, wxALL | wxEXPAND, 4);
    // A double click opens the same details as the members button. Bound after EntryListBox, since
    // the pointer is set there.
    list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { Run(&ListsPage::OnDetail); });
    Finish(content);
  }
};

}  // namespace

// Both factories return a bare pointer to a window created with its parent; in wxWidgets the
// parent deletes its children, so nothing here frees the pages.
void RegisterListWindows(gui::wx::WxUi& ui) {
  ui.RegisterPage("AliasesPage", [](wxWindow* parent, gui::PageModel& page, gui::wx::WxUi& ui) {
    return new AliasesPageWindow(parent, ui, dynamic_cast<AliasesPage&>(page));
  });
  // The cast checks that the model under this name really is a ListsPage and throws std::bad_cast
  // if not.
  ui.RegisterPage("ListsPage", [](wxWindow* parent, gui::PageModel& page, gui::wx::WxUi& ui) {
    return new ListsPageWindow(parent, ui, dynamic_cast<ListsPage&>(page));
  });
}

}  // namespace orvel::control
