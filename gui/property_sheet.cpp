/*
 * Looks up, activates and applies a sheet's pages, using the private flags that PageModel opens to
 * it as a friend.
 */
#include "gui/property_sheet.h"

namespace orvel::gui {

PageModel* SheetModel::FindPage(std::string_view window_name) const {
  for (const auto& page : pages_) {
    if (page->WindowName() == window_name) return page.get();
  }
  return nullptr;
}

void SheetModel::Activate(std::size_t index) {
  if (index >= pages_.size()) return;
  pages_[index]->shown_ = true;
  pages_[index]->OnSetActive();
}

void SheetModel::Apply() {
  for (const auto& page : pages_) {
    if (!page->shown_) continue;
    page->OnApply();
    // Cleared after OnApply, so a SetModified call made inside it does not last.
    page->modified_ = false;
  }
}

bool SheetModel::AnyModified() const {
  for (const auto& page : pages_) {
    if (page->modified_) return true;
  }
  return false;
}

}  // namespace orvel::gui
