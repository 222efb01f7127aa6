// A property sheet without its window: pages that load their values once,
// show them, and write them only in their Apply. The sheet's Apply (and
// OK) reaches only the pages shown at least once in the run, so a page the
// user never opened writes nothing; Cancel writes nothing at all.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/dialog_model.h"

namespace orvel::gui {

class PageModel : public DialogModel {
 public:
  [[nodiscard]] virtual std::string Caption() const = 0;
  // The page is brought to the front (every time).
  virtual void OnSetActive() {}
  // Writes the page's values; called for shown pages only.
  virtual void OnApply() {}

  [[nodiscard]] bool shown() const { return shown_; }
  [[nodiscard]] bool modified() const { return modified_; }
  // A control of the page changed: the sheet's Apply becomes available.
  void SetModified(bool modified = true) { modified_ = modified; }

 private:
  friend class SheetModel;
  bool shown_ = false;
  bool modified_ = false;
};

class SheetModel : public DialogModel {
 public:
  SheetModel(std::string window_name, std::string title)
      : window_name_(std::move(window_name)), title_(std::move(title)) {}

  [[nodiscard]] std::string_view WindowName() const override { return window_name_; }
  [[nodiscard]] const std::string& title() const { return title_; }

  void AddPage(std::unique_ptr<PageModel> page) { pages_.push_back(std::move(page)); }
  [[nodiscard]] const std::vector<std::unique_ptr<PageModel>>& pages() const { return pages_; }
  [[nodiscard]] PageModel* FindPage(std::string_view window_name) const;

  // The page shown when the sheet opens.
  [[nodiscard]] std::size_t initial_page() const { return initial_page_; }
  void set_initial_page(std::size_t index) { initial_page_ = index; }

  // The page at `index` comes to the front: it counts as shown from now on.
  void Activate(std::size_t index);
  // Apply: every shown page writes its values; none is modified afterwards.
  void Apply();
  // Whether Apply has anything to do.
  [[nodiscard]] bool AnyModified() const;

 private:
  std::string window_name_;
  std::string title_;
  std::vector<std::unique_ptr<PageModel>> pages_;
  std::size_t initial_page_ = 0;
};

}  // namespace orvel::gui
