// The list on the right of the main window without its window: the mode a
// tree node gives, the columns and line texts of each mode, which commands
// are enabled, what the keys, the double click and the context menus run,
// the sort by a column, and the account-name check of the add and update
// commands. The window (manager/wx) shows the document's rows through
// these functions as a virtual list, so a million rows cost only the lines
// on screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/accounts/account_name_rule.h"
#include "gui/ui.h"
#include "manager/manager_context.h"
#include "manager/view_row.h"

namespace orvel::manager {

enum class ViewMode { kNone, kUser, kAliases, kList };

// "User", "Aliases" and "MList" give their modes; any other node none.
ViewMode ModeOfNode(std::string_view node_text);

struct ListColumn {
  int text;  // string id of the header
  int width;
};
std::vector<ListColumn> ListColumns(ViewMode mode);

// The number of texts a row shows (by its own kind): 1 for a list, 2 for
// an alias, 10 for an account.
int RowColumnCount(const ViewRow& row);
// The text of a row in a column; empty beyond the row's columns.
std::string RowText(const gui::Texts& texts, const ViewRow& row, int column);

// Whether a command of the list is enabled in the mode with or without a
// selected line.
bool ListCommandEnabled(int command, ViewMode mode, bool row_selected);
// The command that Insert, Delete or Enter runs in the mode (0 for none);
// the keys run it without asking the enable rule.
int ListKeyCommand(int key, ViewMode mode);
inline constexpr int kKeyInsert = 0x2D;
inline constexpr int kKeyDelete = 0x2E;
inline constexpr int kKeyEnter = 0x0D;
// The command a double click runs (0 for none).
int ListDoubleClickCommand(ViewMode mode);
// The items of the mode's context menu in order, 0 for a separator
// ("Edit Virus Filter" is never offered).
std::vector<int> ListContextMenu(ViewMode mode);

// The sort of a column click: the direction flips with every click, shared
// by all columns (the first click sorts ascending).
class ListSort {
 public:
  // Sorts the rows by the column unless a domain node is selected; false
  // when nothing was done. The rows keep their index fields.
  bool OnColumnClick(const ManagerContext& context, gui::Ui& ui, RowTable& rows, int column,
                     bool domain_node_selected);
  [[nodiscard]] bool ascending() const { return ascending_; }

 private:
  bool ascending_ = false;
};

// The message (manager_strings.h) of an account-name fault; 0 for none.
int AccountNameMessage(common::AccountNameFault fault);

// CheckAccountName: 1 when the name may be used; 0 after the message of
// the first rule it breaks (DotRule of "SOFTWARE\ORVEL\ZEB\Secur" adds the
// three period rules unless `dot_rules` is false).
int CheckAccountName(const ManagerContext& context, gui::Ui& ui, std::string_view name,
                     bool dot_rules = true);

}  // namespace orvel::manager
