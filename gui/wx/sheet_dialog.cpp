/*
 * Runs a SheetModel in a notebook. pages_, sheet_.pages() and the notebook's tabs share one index,
 * which Select() and CommitShownPages() rely on. Selecting a tab activates the model's page first
 * and its window second; OK and Apply commit the shown pages before sheet_.Apply().
 */
#include "gui/wx/sheet_dialog.h"

#include <wx/sizer.h>

#include "gui/frame_strings.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"

namespace orvel::gui::wx {

SheetDialog::SheetDialog(WxUi& ui, SheetModel& sheet, std::function<void()> on_help)
    : wxDialog(ui.TopWindow(), wxID_ANY, Wx(sheet.title()), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, Wx(sheet.WindowName())),
      sheet_(sheet),
      form_(std::string(ui.frame()(kFrameEnterNumber))) {
  notebook_ = new wxNotebook(this, wxID_ANY);
  notebook_->SetName("tabs");
  // Wide enough for every tab, so that none hides behind scroll arrows.
  int tabs_width = 0;
  for (const auto& page : sheet.pages()) {
    // Six average character widths per tab leave room around the caption: a 50 pixel text at 8
    // pixels a character counts as 98.
    tabs_width += notebook_->GetTextExtent(Wx(page->Caption())).x + 6 * notebook_->GetCharWidth();
  }
  notebook_->SetMinSize(wxSize(tabs_width, -1));
  for (const auto& page : sheet.pages()) {
    wxWindow* window = ui.MakePage(notebook_, *page);
    // A window of another class can still be a tab, but gets no Activate(), no Commit() and no
    // link to the Apply button.
    if (auto* model_page = dynamic_cast<ModelPage*>(window)) {
      model_page->OnModified([this] { UpdateApply(); });
    }
    pages_.push_back(window);
    notebook_->AddPage(window, Wx(page->Caption()));
  }

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(form_.Button(
                   this, "ok", ui.frame()(kFrameOk),
                   [this] {
                     if (!CommitShownPages()) return;
                     sheet_.Apply();
                     EndModal(wxID_OK);
                   },
                   wxID_OK),
               0, wxALL, 4);
  buttons->Add(form_.Button(this, "cancel", ui.frame()(kFrameCancel), nullptr, wxID_CANCEL), 0, wxALL, 4);
  buttons->Add(form_.Button(
                   this, "apply", ui.frame()(kFrameApply),
                   [this] {
                     if (!CommitShownPages()) return;
                     sheet_.Apply();
                     UpdateApply();
                   },
                   wxID_APPLY),
               0, wxALL, 4);
  if (on_help) {
    buttons->Add(form_.Button(this, "help", ui.frame()(kFrameHelp), std::move(on_help), wxID_HELP), 0, wxALL,
                 4);
  }
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(notebook_, 1, wxEXPAND | wxALL, 8);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(top);

  // Bound after the pages were added, so that no event from adding them reaches Select() while
  // pages_ is still filling.
  notebook_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
    if (e.GetSelection() >= 0) Select(static_cast<std::size_t>(e.GetSelection()));
    e.Skip();
  });
  const std::size_t first = sheet.initial_page() < pages_.size() ? sheet.initial_page() : 0;
  if (!pages_.empty()) {
    // ChangeSelection() sends no page event, so the call of Select() below has to activate the
    // first page.
    if (first != 0) notebook_->ChangeSelection(first);
    Select(first);
  }
  UpdateApply();
}

void SheetDialog::Select(std::size_t index) {
  sheet_.Activate(index);
  if (auto* page = dynamic_cast<ModelPage*>(pages_[index])) page->Activate();
}

bool SheetDialog::CommitShownPages() {
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    // A page's controls get their values in Activate(), so one that was not shown holds nothing of
    // the user's to read back.
    if (!sheet_.pages()[i]->shown()) continue;
    auto* page = dynamic_cast<ModelPage*>(pages_[i]);
    if (page == nullptr || page->Commit()) continue;
    // No page event follows, so Select() does not run and ShowValues() does not write over the
    // refused entry.
    notebook_->ChangeSelection(i);
    return false;
  }
  return true;
}

void SheetDialog::UpdateApply() {
  if (wxWindow* apply = form_.Find("apply")) apply->Enable(sheet_.AnyModified());
}

}  // namespace orvel::gui::wx
