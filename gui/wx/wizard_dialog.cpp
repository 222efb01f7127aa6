/*
 * Shows the pages of a wizard sheet one at a time and lets the sheet decide the order. The
 * constructor builds each page's window up front, then starts the sheet and shows its current
 * page. Back, Next and Finish first commit the page on display; only if it accepts does the sheet
 * move or the dialog end.
 */
#include "gui/wx/wizard_dialog.h"

#include <wx/sizer.h>
#include <wx/statline.h>

#include "gui/frame_strings.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"

namespace orvel::gui::wx {

WizardDialog::WizardDialog(WxUi& ui, WizardSheet& sheet, const WizardLabels& labels)
    : wxDialog(ui.TopWindow(), wxID_ANY, Wx(sheet.title()), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, Wx(sheet.WindowName())),
      sheet_(sheet),
      form_(std::string(ui.frame()(kFrameEnterNumber))) {
  book_ = new wxSimplebook(this, wxID_ANY);
  book_->SetName("pages");
  for (const auto& page : sheet.pages()) {
    // Windows are stored in sheet order, so one index serves the sheet, pages_ and the book alike.
    wxWindow* window = ui.MakePage(book_, *page);
    pages_.push_back(window);
    book_->AddPage(window, Wx(page->Caption()));
  }

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(form_.Button(
                   this, "back", labels.back,
                   [this] {
                     // Going back commits too, so a refused field keeps the user on this page in
                     // either direction.
                     if (!CommitPage()) return;
                     if (sheet_.Back()) ShowCurrent();
                   },
                   wxID_BACKWARD),
               0, wxALL, 4);
  buttons->Add(form_.Button(
                   this, "next", labels.next,
                   [this] {
                     if (!CommitPage()) return;
                     if (sheet_.Next()) ShowCurrent();
                   },
                   wxID_FORWARD),
               0, wxALL, 4);
  buttons->Add(form_.Button(
                   this, "finish", labels.finish,
                   [this] {
                     // Only the page on display is committed here; pages visited earlier were
                     // committed when they were left.
                     if (!CommitPage()) return;
                     EndModal(wxID_OK);
                   },
                   wxID_OK),
               0, wxALL, 4);
  buttons->Add(form_.Button(this, "cancel", labels.cancel, nullptr, wxID_CANCEL), 0,
               wxLEFT | wxTOP | wxBOTTOM, 4);
  buttons->AddSpacer(12);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(book_, 1, wxEXPAND | wxALL, 8);
  top->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  top->Add(buttons, 0, wxEXPAND | wxALL, 4);
  // Fitted after all pages are added, since the book's best size allows for its largest page.
  SetSizerAndFit(top);
  // Enter does not finish the wizard behind the user's back.
  SetAffirmativeId(wxID_NONE);

  // Start must come first, because ShowCurrent reads the sheet's current page and button states.
  sheet_.Start();
  ShowCurrent();
}

bool WizardDialog::CommitPage() {
  // A page that is no ModelPage, such as the empty panel of an unregistered page, has nothing to
  // commit and counts as accepted.
  auto* page = dynamic_cast<ModelPage*>(pages_[sheet_.current()]);
  return page == nullptr || page->Commit();
}

void WizardDialog::ShowCurrent() {
  const std::size_t index = sheet_.current();
  // Unlike SetSelection, ChangeSelection sends no page-changing events.
  book_->ChangeSelection(index);
  if (auto* page = dynamic_cast<ModelPage*>(pages_[index])) page->Activate();
  SetTitle(Wx(sheet_.Caption()));
  const WizardButtons& b = sheet_.buttons();
  // With three pages, index 2 is the last (2 + 1 == 3), and Next stays disabled there even if the
  // sheet allows it.
  const bool last = index + 1 == pages_.size();
  form_.Find("back")->Enable(b.back);
  form_.Find("next")->Enable(b.next && !last);
  form_.Find("finish")->Enable(b.finish);
  if (wxWindow* focus = form_.Find(b.finish ? "finish" : "next"); focus && focus->IsEnabled()) {
    focus->SetFocus();
  }
}

}  // namespace orvel::gui::wx
