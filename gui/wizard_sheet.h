// A sheet in wizard mode without its window: pages shown one at a time with
// Back, Next and Finish. A page decides where Next and Back lead (the id of
// another page, or the neighbour in the sheet's order) and which buttons
// are available while it is shown; the window only asks the model.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/property_sheet.h"

namespace orvel::gui {

// Next or Back leads to the neighbouring page in the sheet's order.
inline constexpr int kNeighbourPage = 0;
// Next or Back stays on the page.
inline constexpr int kStayOnPage = -1;

struct WizardButtons {
  bool back = false;
  bool next = false;
  bool finish = false;
  bool operator==(const WizardButtons&) const = default;
};

// A page of the wizard; as a PageModel its window is made by the page
// adapters a program registers, like the pages of any sheet.
class WizardPage : public PageModel {
 public:
  // The id other pages name this page by.
  [[nodiscard]] virtual int PageId() const = 0;
  // The page is shown for the first time (before OnSetActive).
  virtual void OnFirstShow() {}
  // OnSetActive: the page comes to the front (every time); buttons it does
  // not set stay as the page before left them. Caption: the sheet's caption
  // while the page is shown.
  // Next and Back: the id of the page to go to, kNeighbourPage or
  // kStayOnPage.
  virtual int OnWizardNext() { return kNeighbourPage; }
  virtual int OnWizardBack() { return kNeighbourPage; }

  [[nodiscard]] bool created() const { return created_; }

 protected:
  // The buttons the sheet shows from now on (from OnSetActive, OnWizardNext
  // or OnWizardBack).
  void SetButtons(WizardButtons buttons) { pending_buttons_ = buttons; }

 private:
  friend class WizardSheet;
  bool created_ = false;
  std::optional<WizardButtons> pending_buttons_;
};

class WizardSheet : public DialogModel {
 public:
  WizardSheet(std::string window_name, std::string title)
      : window_name_(std::move(window_name)), title_(std::move(title)) {}

  [[nodiscard]] std::string_view WindowName() const override { return window_name_; }
  // The caption before a page has set one.
  [[nodiscard]] const std::string& title() const { return title_; }

  void AddPage(std::unique_ptr<WizardPage> page) { pages_.push_back(std::move(page)); }
  [[nodiscard]] const std::vector<std::unique_ptr<WizardPage>>& pages() const { return pages_; }
  // The index of the page with that id; nullopt when there is none.
  [[nodiscard]] std::optional<std::size_t> IndexOf(int page_id) const;

  // The page Start shows (the first one unless set).
  void set_initial_page(std::size_t index) { initial_page_ = index; }
  // Shows the initial page.
  void Start();
  // Moves as the current page says; false when it stays where it is.
  bool Next();
  bool Back();

  [[nodiscard]] std::size_t current() const { return current_; }
  [[nodiscard]] WizardPage& current_page() const { return *pages_[current_]; }
  [[nodiscard]] const WizardButtons& buttons() const { return buttons_; }
  [[nodiscard]] std::string Caption() const;

 private:
  bool MoveTo(int page_id, std::ptrdiff_t step);
  void TakeButtons(WizardPage& page);
  void Show(std::size_t index);

  std::string window_name_;
  std::string title_;
  std::vector<std::unique_ptr<WizardPage>> pages_;
  std::size_t current_ = 0;
  std::size_t initial_page_ = 0;
  WizardButtons buttons_;
};

}  // namespace orvel::gui
