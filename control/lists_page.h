// The "Lists" page: the mailing lists of the installation, added, deleted
// and opened in the list detail dialog; every change is written at once
// through the list store.
//
// Delete and the detail dialog act on the selected list and ask the
// operation password of that list's domain, whatever the name field
// holds; names compare whole and without regard to case (the stored keys
// do), so "a@x" never stands for "abc@x".
#pragma once

#include <string>
#include <vector>

#include "control/control_context.h"
#include "admin/list_detail.h"
#include "gui/property_sheet.h"
#include "gui/ui.h"

namespace orvel::control {

struct ListsPageData {
  std::vector<std::string> lists;  // sorted
  int selection = -1;
  std::string new_name;
};

class ListsPage : public gui::PageModel {
 public:
  ListsPage(const ControlContext& context, gui::Ui& ui) : context_(context), ui_(ui) {}

  [[nodiscard]] std::string_view WindowName() const override { return "ListsPage"; }
  [[nodiscard]] std::string Caption() const override;
  void OnSetActive() override;

  void OnSelect();
  void OnAdd();
  void OnDelete();
  void OnDetail();

  ListsPageData data;

 private:
  [[nodiscard]] admin::ListDetailDialog::Context DetailContext() const;

  ControlContext context_;
  gui::Ui& ui_;
  bool loaded_ = false;
};

}  // namespace orvel::control
