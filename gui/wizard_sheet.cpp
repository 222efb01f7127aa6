/*
 * Moves through the pages: Next and Back ask the current page for a target and take its button
 * request, then MoveTo turns the target into an index for Show. Start comes first, because Next
 * and Back call the current page without running its OnFirstShow.
 */
#include "gui/wizard_sheet.h"

namespace orvel::gui {

std::optional<std::size_t> WizardSheet::IndexOf(int page_id) const {
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i]->PageId() == page_id) return i;
  }
  return std::nullopt;
}

void WizardSheet::Start() {
  if (!pages_.empty()) Show(initial_page_ < pages_.size() ? initial_page_ : 0);
}

bool WizardSheet::Next() {
  if (pages_.empty()) return false;
  const int target = pages_[current_]->OnWizardNext();
  // Taken before the move and even when the page stays, so a page that refuses to leave can still
  // change the buttons.
  TakeButtons(*pages_[current_]);
  return MoveTo(target, 1);
}

bool WizardSheet::Back() {
  if (pages_.empty()) return false;
  const int target = pages_[current_]->OnWizardBack();
  TakeButtons(*pages_[current_]);
  return MoveTo(target, -1);
}

std::string WizardSheet::Caption() const {
  if (pages_.empty() || !pages_[current_]->created()) return title_;
  return pages_[current_]->Caption();
}

bool WizardSheet::MoveTo(int page_id, std::ptrdiff_t step) {
  if (page_id == kStayOnPage) return false;
  std::optional<std::size_t> target;
  if (page_id == kNeighbourPage) {
    // Signed, so that Back on page 0 gives -1, which fails the range test and leaves the sheet
    // where it is.
    const std::ptrdiff_t index = static_cast<std::ptrdiff_t>(current_) + step;
    if (index >= 0 && index < static_cast<std::ptrdiff_t>(pages_.size())) {
      target = static_cast<std::size_t>(index);
    }
  } else {
    target = IndexOf(page_id);
  }
  if (!target) return false;
  Show(*target);
  return true;
}

void WizardSheet::Show(std::size_t index) {
  current_ = index;
  WizardPage& page = *pages_[index];
  if (!page.created_) {
    // Set before the call, so that Caption asked from within OnFirstShow already comes from the
    // page.
    page.created_ = true;
    page.OnFirstShow();
  }
  page.OnSetActive();
  TakeButtons(page);
}

void WizardSheet::TakeButtons(WizardPage& page) {
  if (page.pending_buttons_) buttons_ = *page.pending_buttons_;
  page.pending_buttons_.reset();
}

}  // namespace orvel::gui
