// The right pane of the main window: the document's rows as a virtual list
// in the details style (texts are asked for only for the lines on screen,
// so a million rows stay usable), and a plain list for the icon and list
// styles. Both are named "list"; one is shown at a time.
#pragma once

#include <wx/listctrl.h>
#include <wx/panel.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/string_table.h"
#include "manager/account_list_view.h"
#include "manager/view_row.h"

namespace orvel::manager {

class AccountListPane : public wxPanel {
 public:
  AccountListPane(wxWindow* parent, const gui::Texts& texts, const RowTable& rows);

  // The columns of the mode (none without a mode).
  void SetColumns(ViewMode mode);
  // Shows the rows as they are now; the selection is cleared.
  void ShowRows();
  // wxLC_REPORT, wxLC_LIST, wxLC_SMALL_ICON or wxLC_ICON.
  void SetStyle(long style);
  [[nodiscard]] long Style() const { return style_; }
  [[nodiscard]] bool HasSelection() const;
  // The names of the selected lines, in list order.
  [[nodiscard]] std::vector<std::string> SelectedNames() const;

  std::function<void(int key)> on_key;
  std::function<void()> on_activate;
  std::function<void()> on_menu;
  std::function<void(int column)> on_column;

 private:
  [[nodiscard]] wxListCtrl* Shown() const;
  void BindEvents(wxListCtrl* list);
  void FillPlain();

  const gui::Texts& texts_;
  const RowTable& rows_;
  wxListCtrl* virtual_ = nullptr;
  wxListCtrl* plain_ = nullptr;
  ViewMode mode_ = ViewMode::kNone;
  long style_ = wxLC_ICON;
};

}  // namespace orvel::manager
