/*
 * Builds the wizard's pages out of wx controls and registers a factory for the sheet and for each
 * page. A page window lays out labels and fields in one vertical sizer and binds the fields to
 * strings in the model's answers, so the pages share their data through those answers and hold no
 * copy of it. Event handlers bring the form up to date first, then call the model, then show what
 * it changed. Lists and the summary are filled on activation, because their contents can change
 * after the window is built.
 */
#include "wizard/wx/wizard_windows.h"

#include <wx/sizer.h>

#include <functional>

#include "gui/wx/model_dialog.h"
#include "gui/wx/wizard_dialog.h"
#include "gui/wx/wx_text.h"
#include "wizard/wizard_pages.h"
#include "wizard/wizard_strings.h"

namespace orvel::wizard {
namespace {

using gui::wx::Wx;

// Given to every text field and combo box made through the form; the read-only summary takes no
// limit.
constexpr std::size_t kFieldLength = 255;

// A page adapter: the model page, its texts, and helpers for the layout.
template <class Model>
class PageWindow : public gui::wx::ModelPage {
 public:
  // model_ keeps the concrete type, so that a page can call methods such as OnDropDown or OnView
  // that belong to its own model. content_ is created here, ready for the derived constructor to
  // fill.
  PageWindow(wxWindow* parent, gui::wx::WxUi& ui, Model& model)
      : ModelPage(parent, ui, model), model_(model), content_(new wxBoxSizer(wxVERTICAL)) {}

 protected:
  [[nodiscard]] const gui::Texts& t() const { return ui_.texts(); }
  // Hands out a mutable reference even from a const window. Controls keep pointers to its members,
  // so the answers must stay at the same address for as long as the page exists.
  [[nodiscard]] WizardAnswers& a() const { return model_.answers(); }
  void Text(std::string_view name, int id) {
    content_->Add(form_.Label(this, name, t()(id)), 0, wxBOTTOM, 10);
  }
  // A grid of labelled fields.
  wxFlexGridSizer* Grid(int columns) {
    // Only the column count is fixed; rows appear as cells are added. No column is made growable,
    // so the fields keep the minimum widths set on them even when the sizer is expanded.
    auto* grid = new wxFlexGridSizer(columns, 6, 8);
    content_->Add(grid, 0, wxEXPAND | wxBOTTOM, 10);
    return grid;
  }
  wxTextCtrl* Field(wxFlexGridSizer* grid, std::string_view name, int label, std::string* value) {
    // The label gets a name of its own, derived from the field's: "dns_1" is labelled by
    // "dns_1_label".
    std::string label_name(name);
    label_name.append("_label");
    grid->Add(form_.Label(this, label_name, t()(label)), 0, wxALIGN_CENTER_VERTICAL);
    wxTextCtrl* edit = form_.Text(this, name, value, kFieldLength);
    // Room for about 28 average characters; -1 leaves the height to the control.
    edit->SetMinSize(wxSize(edit->GetCharWidth() * 28, -1));
    grid->Add(edit, 0, wxEXPAND);
    return edit;
  }
  // Each page's constructor calls this last, once content_ holds all its controls.
  void Done() { Finish(content_); }
  // Which controls are enabled is decided by the model alone; the page windows add no conditions.
  gui::ControlStates States() override { return model_.Enable(); }

  // The mail group's editable list: refilled by `refill` whenever it is
  // opened, the typed text kept.
  wxComboBox* GroupCombo(wxFlexGridSizer* grid, std::string* value, const std::vector<std::string>* items,
                         const std::function<void()>& refill) {
    grid->Add(form_.Label(this, "group_label", t()(kMailGroupLabel)), 0, wxALIGN_CENTER_VERTICAL);
    // Starts with no entries; they come from ShowItems, on activation and on each opening of the
    // list.
    wxComboBox* combo = form_.Combo(this, "group", {}, value, kFieldLength, true);
    combo->SetMinSize(wxSize(combo->GetCharWidth() * 28, -1));
    grid->Add(combo, 0, wxEXPAND);
    // The handler copies `refill` but keeps `items` as a pointer, so it sees the vector as refill
    // leaves it. That vector must outlive the combo box.
    combo->Bind(wxEVT_COMBOBOX_DROPDOWN, [this, combo, items, refill](wxCommandEvent& e) {
      // refill takes no arguments and can learn of typed text only through the answers, so the
      // form is handled before it.
      form_.FromWindow(nullptr);
      refill();
      ShowItems(combo, *items);
      e.Skip();
    });
    return combo;
  }

  // A combo's entries, the typed text kept.
  static void ShowItems(wxComboBox* combo, const std::vector<std::string>& items) {
    // Clear() empties the text as well as the list, so the text is saved first. With "staff" typed
    // and entries "admins" and "users", the box still reads "staff" afterwards: a value need not
    // be among the entries, and an empty list leaves it alone too.
    const wxString typed = combo->GetValue();
    combo->Clear();
    for (const std::string& item : items) combo->Append(Wx(item));
    // ChangeValue, unlike SetValue, sends no text event, so a refill does not look like typing.
    combo->ChangeValue(typed);
  }

  Model& model_;
  wxBoxSizer* content_;
};

class KindWindow : public PageWindow<KindPage> {
 public:
  KindWindow(wxWindow* parent, gui::wx::WxUi& ui, KindPage& model) : PageWindow(parent, ui, model) {
    Text("question", kKindQuestion);
    // Radios receives just the labels and a pointer to the answer, so the order of the labels
    // determines what each button stands for.
    for (wxRadioButton* b :
         form_.Radios(this, "kind",
                      {std::string(t()(kKindOwnDatabase)), std::string(t()(kKindLocalAccounts)),
                       std::string(t()(kKindDirectoryAccounts))},
                      &a().kind)) {
      content_->Add(b, 0, wxLEFT | wxBOTTOM, 6);
    }
    // Adds to the 6 pixels under the last button, which puts the note 16 pixels below it.
    content_->AddSpacer(10);
    Text("note", kOverwriteNote);
    Done();
  }
};

class LocalGroupWindow : public PageWindow<LocalGroupPage> {
 public:
  LocalGroupWindow(wxWindow* parent, gui::wx::WxUi& ui, LocalGroupPage& model)
      : PageWindow(parent, ui, model) {
    Text("instruction", kInputMailGroup);
    Text("hint", kGroupHint);
    group_ = GroupCombo(Grid(2), &a().local_group, &a().local_groups, [this] { model_.OnDropDown(); });
    Done();
  }
  // The constructor leaves the list empty, so the entries the answers hold by now are loaded each
  // time the page is shown.
  void Activate() override {
    ShowItems(group_, a().local_groups);
    ModelPage::Activate();
  }

 private:
  wxComboBox* group_ = nullptr;
};

class DirectoryWindow : public PageWindow<DirectoryPage> {
 public:
  DirectoryWindow(wxWindow* parent, gui::wx::WxUi& ui, DirectoryPage& model) : PageWindow(parent, ui, model) {
    Text("instruction", kInputDirectory);
    Text("hint", kGroupHint);
    wxFlexGridSizer* grid = Grid(2);
    wxTextCtrl* directory = Field(grid, "directory", kDirectoryLabel, &a().directory);
    group_ = GroupCombo(grid, &a().directory_group, &a().directory_groups, [this] { model_.OnDropDown(); });
    // Leaving the directory field refreshes the groups without waiting for the list to be opened.
    // The event also comes when the text is unchanged or the whole window loses focus, so
    // OnDirectoryLeft has to bear repeated calls.
    directory->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
      form_.FromWindow(nullptr);
      model_.OnDirectoryLeft();
      ShowItems(group_, a().directory_groups);
      // The native control needs to see focus events too; without Skip() it could be left in a
      // wrong state.
      e.Skip();
    });
    Done();
  }
  void Activate() override {
    ShowItems(group_, a().directory_groups);
    ModelPage::Activate();
  }

 private:
  wxComboBox* group_ = nullptr;
};

class DnsWindow : public PageWindow<DnsPage> {
 public:
  DnsWindow(wxWindow* parent, gui::wx::WxUi& ui, DnsPage& model) : PageWindow(parent, ui, model) {
    Text("instruction", kInputDns);
    Text("example", kDnsExample);
    wxFlexGridSizer* grid = Grid(2);
    // Field names count from 1 and the answers from 0, so "dns_1" edits dns[0].
    Field(grid, "dns_1", kDns1Label, &a().dns[0]);
    Field(grid, "dns_2", kDns2Label, &a().dns[1]);
    Field(grid, "dns_3", kDns3Label, &a().dns[2]);
    Done();
  }
};

class DomainsWindow : public PageWindow<DomainsPage> {
 public:
  DomainsWindow(wxWindow* parent, gui::wx::WxUi& ui, DomainsPage& model) : PageWindow(parent, ui, model) {
    Text("instruction", kInputAddresses);
    Text("nat_hint", kNatHint);
    wxFlexGridSizer* grid = Grid(3);
    // Fills the top left cell. Without it the headings would slide one column left and every later
    // cell would be out of place.
    grid->AddSpacer(0);
    grid->Add(form_.Label(this, "name_heading", t()(kDomainNameLabel)));
    grid->Add(form_.Label(this, "address_heading", t()(kAddressLabel)));
    const int rows[] = {kRow1Label, kRow2Label, kRow3Label};
    // Each pass adds one full row of three cells. For i = 1 these are "row_2", "name_2" and
    // "address_2", bound to domain_names[1] and domain_addresses[1]; the shared index keeps a name
    // paired with its address.
    for (int i = 0; i < 3; ++i) {
      const std::string n = std::to_string(i + 1);
      grid->Add(form_.Label(this, "row_" + n, t()(rows[i])), 0, wxALIGN_CENTER_VERTICAL);
      wxTextCtrl* name = form_.Text(this, "name_" + n, &a().domain_names[i], kFieldLength);
      name->SetMinSize(wxSize(name->GetCharWidth() * 24, -1));
      grid->Add(name, 0, wxEXPAND);
      wxTextCtrl* address = form_.Text(this, "address_" + n, &a().domain_addresses[i], kFieldLength);
      address->SetMinSize(wxSize(address->GetCharWidth() * 18, -1));
      grid->Add(address, 0, wxEXPAND);
    }
    Done();
  }
};

class PostmasterWindow : public PageWindow<PostmasterPage> {
 public:
  PostmasterWindow(wxWindow* parent, gui::wx::WxUi& ui, PostmasterPage& model)
      : PageWindow(parent, ui, model) {
    Text("hint", kPostmasterHint);
    Field(Grid(2), "postmaster", kPostmasterLabel, &a().postmaster);
    Done();
  }
};

class ParallelWindow : public PageWindow<ParallelPage> {
 public:
  ParallelWindow(wxWindow* parent, gui::wx::WxUi& ui, ParallelPage& model) : PageWindow(parent, ui, model) {
    Text("title", kParallelTitle);
    Text("hint", kParallelHint);
    content_->Add(form_.Label(this, "folder_label", t()(kSpoolFolderLabel)), 0, wxBOTTOM, 4);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    wxTextCtrl* folder = form_.Text(this, "folder", &a().spool_folder, kFieldLength);
    folder->SetMinSize(wxSize(folder->GetCharWidth() * 36, -1));
    // Proportion 1 gives the folder field the spare width, while the button keeps its own size.
    row->Add(folder, 1, wxEXPAND | wxRIGHT, 6);
    // The order matters: the typed folder must reach the answers before OnView runs, and
    // ShowValues must follow it for a newly chosen folder to appear in the field.
    row->Add(form_.Button(this, "view", t()(kViewButton), [this] {
      form_.FromWindow(nullptr);
      model_.OnView(ui_);
      ShowValues();
    }));
    content_->Add(row, 0, wxEXPAND | wxBOTTOM, 10);
    content_->Add(form_.Label(this, "computer_label", t()(kComputerLabel)), 0, wxBOTTOM, 2);
    content_->Add(form_.Label(this, "computer_example", t()(kComputerExample)), 0, wxBOTTOM, 4);
    wxTextCtrl* computer = form_.Text(this, "computer", &a().computer, kFieldLength);
    content_->Add(computer, 0, wxEXPAND);
    Done();
  }
};

class ConfirmWindow : public PageWindow<ConfirmPage> {
 public:
  ConfirmWindow(wxWindow* parent, gui::wx::WxUi& ui, ConfirmPage& model) : PageWindow(parent, ui, model) {
    Text("heading", kConfirmHeading);
    // Made directly and not through the form, so it is bound to no answer; its name is set by hand
    // and its text in Activate.
    summary_ =
        new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                       wxSize(GetCharWidth() * 56, GetCharHeight() * 12), wxTE_MULTILINE | wxTE_READONLY);
    summary_->SetName("summary");
    content_->Add(summary_, 1, wxEXPAND | wxBOTTOM, 10);
    content_->Add(form_.Label(this, "confirm_1", t()(kConfirmSettings)));
    content_->Add(form_.Label(this, "confirm_2", t()(kConfirmFinish)));
    content_->Add(form_.Label(this, "confirm_3", t()(kConfirmServices)));
    content_->Add(form_.Label(this, "confirm_4", t()(kConfirmAccounts)));
    Done();
  }
  void Activate() override {
    // Runs before the summary is read, so that changes the activation makes to it are shown.
    ModelPage::Activate();
    // The pieces end their lines with CR LF or a bare LF; the control wants LF.
    std::string shown;
    // Dropping each CR covers both endings: "a\r\nb\n" becomes "a\nb\n".
    for (char c : a().summary) {
      if (c != '\r') shown += c;
    }
    // Replaces the whole text, so going back and returning does not pile up summaries.
    summary_->ChangeValue(Wx(shown));
  }

 private:
  wxTextCtrl* summary_ = nullptr;
};

template <class Window, class Model>
void RegisterPage(gui::wx::WxUi& ui, std::string_view name) {
  // Window and Model must belong together: the cast is to a reference, so a page of another type
  // throws std::bad_cast. The new window is owned by its wx parent, which is why a plain pointer
  // is returned.
  ui.RegisterPage(name, [](wxWindow* parent, gui::PageModel& page, gui::wx::WxUi& ui) -> wxWindow* {
    return new Window(parent, ui, dynamic_cast<Model&>(page));
  });
}

}  // namespace

void RegisterWizardWindows(gui::wx::WxUi& ui) {
  // The button texts are looked up when the dialog is created, not at registration. Unlike the
  // pages, the dialog belongs to the caller through the unique_ptr, and the parent argument is
  // ignored.
  ui.RegisterDialog(
      kSheetWindow, [](wxWindow*, gui::DialogModel& model, gui::wx::WxUi& ui) -> std::unique_ptr<wxDialog> {
        const gui::Texts& t = ui.texts();
        const gui::wx::WizardLabels labels{std::string(t(kBackButton)), std::string(t(kNextButton)),
                                           std::string(t(kFinishButton)), std::string(t(kCancelButton))};
        return std::make_unique<gui::wx::WizardDialog>(ui, dynamic_cast<gui::WizardSheet&>(model), labels);
      });
  RegisterPage<KindWindow, KindPage>(ui, "KindPage");
  RegisterPage<LocalGroupWindow, LocalGroupPage>(ui, "LocalGroupPage");
  RegisterPage<DirectoryWindow, DirectoryPage>(ui, "DirectoryPage");
  RegisterPage<DnsWindow, DnsPage>(ui, "DnsPage");
  RegisterPage<DomainsWindow, DomainsPage>(ui, "DomainsPage");
  RegisterPage<PostmasterWindow, PostmasterPage>(ui, "PostmasterPage");
  RegisterPage<ParallelWindow, ParallelPage>(ui, "ParallelPage");
  RegisterPage<ConfirmWindow, ConfirmPage>(ui, "ConfirmPage");
}

}  // namespace orvel::wizard
