/*
 * Decides what the account list shows and which commands it runs, in plain functions that need no
 * window. A tree node's text gives the mode through ModeOfNode, and the mode then picks the
 * columns, the context menu, the enabled commands and the commands of the keys. Cell texts go by
 * the row's own kind instead of the mode. ListSort remembers the sort direction between clicks,
 * and CheckAccountName reports a refused name through the Ui.
 */
#include "manager/account_list_view.h"

#include <memory>

#include "common/accounts/account_name_rule.h"
#include "manager/domain_document.h"
#include "manager/manager_strings.h"
#include "manager/row_sort.h"

namespace orvel::manager {
namespace {

// Commands that act on the selected line. Add, import and export are left out and stay enabled
// without a selection. A new command that works on a line must be listed here as well as in
// ModeOfCommand.
bool NeedsRow(int command) {
  switch (command) {
    case kCmdUserDelete:
    case kCmdUserUpdate:
    case kCmdExplore:
    case kCmdMailControl:
    case kCmdVirusFilter:
    case kCmdMailFilter:
    case kCmdUseTime:
    case kCmdSenderPermit:
    case kCmdAliasDelete:
    case kCmdAliasUpdate:
    case kCmdListDelete:
    case kCmdListUpdate:
      return true;
    default:
      return false;
  }
}

// A command that is not listed gives kNone, which ListCommandEnabled treats as disabled in every
// mode.
ViewMode ModeOfCommand(int command) {
  switch (command) {
    case kCmdUserAdd:
    case kCmdUserDelete:
    case kCmdUserUpdate:
    case kCmdUserImport:
    case kCmdUserExport:
    case kCmdExplore:
    case kCmdMailControl:
    case kCmdVirusFilter:
    case kCmdMailFilter:
    case kCmdUseTime:
    case kCmdSenderPermit:
      return ViewMode::kUser;
    case kCmdAliasAdd:
    case kCmdAliasDelete:
    case kCmdAliasUpdate:
    case kCmdAliasImport:
    case kCmdAliasExport:
      return ViewMode::kAliases;
    case kCmdListAdd:
    case kCmdListDelete:
    case kCmdListUpdate:
    case kCmdListImport:
    case kCmdListExport:
      return ViewMode::kList;
    default:
      return ViewMode::kNone;
  }
}

}  // namespace

ViewMode ModeOfNode(std::string_view node_text) {
  if (node_text == kUserKind) return ViewMode::kUser;
  if (node_text == kAliasesKind) return ViewMode::kAliases;
  if (node_text == kListKind) return ViewMode::kList;
  return ViewMode::kNone;
}

// The order of the entries must match the column numbers in RowText, and their number the counts
// in RowColumnCount: ten, two and one.
std::vector<ListColumn> ListColumns(ViewMode mode) {
  switch (mode) {
    case ViewMode::kUser:
      return {{kColAccount, 100},    {kColFullName, 150}, {kColHome, 150}, {kColDomain, 100},
              {kColMailControl, 80}, {kColSmtpAuth, 80},  {kColApop, 50},  {kColBoxLimit, 80},
              {kColPop3, 50},        {kColImap4, 50}};
    case ViewMode::kAliases:
      return {{kColAliases, 150}, {kColAddress, 150}};
    case ViewMode::kList:
      return {{kColListName, 150}};
    case ViewMode::kNone:
      break;
  }
  return {};
}

int RowColumnCount(const ViewRow& row) {
  if (row.kind == kListKind) return 1;
  if (row.kind == kAliasesKind) return 2;
  // A kind that is neither a list nor an alias is treated as an account.
  return 10;
}

std::string RowText(const gui::Texts& t, const ViewRow& row, int column) {
  // Must come before the switch, which does not look at the kind: without it, column 3 of an alias
  // row would show its group.
  if (column < 0 || column >= RowColumnCount(row)) return {};
  switch (column) {
    case 0:
      return row.name;
    case 1:
      // For an alias this is the address it maps to, which EnumAliases stores in full_name.
      return row.full_name;
    // A home that begins with a line feed shows nothing.
    case 2:
      // empty() is asked first because front() on an empty string is undefined.
      return !row.home.empty() && row.home.front() == '\n' ? std::string() : row.home;
    case 3:
      return row.group;
    case 4:
      return row.mail_control == 0   ? std::string()
             : row.mail_control == 1 ? std::string(t(kTextForward))
                                     : std::string(t(kTextReply));
    case 5:
      return std::string(t(row.smtp_auth != 0 ? kTextYes : kTextNo));
    case 6:
      return std::string(t(row.apop != 0 ? kTextYes : kTextNo));
    case 7:
      // Tells only whether the account has a limit of its own, not how many bytes it is.
      return std::string(t(row.limit != 0 ? kTextYes : kTextNo));
    case 8:
      return std::string(t(row.pop3_off != 0 ? kTextDisable : kTextEnable));
    default:
      return std::string(t(row.imap4_off != 0 ? kTextDisable : kTextEnable));
  }
}

bool ListCommandEnabled(int command, ViewMode mode, bool row_selected) {
  const ViewMode wanted = ModeOfCommand(command);
  // kNone needs its own test: an unlisted command in a list without a mode would otherwise compare
  // equal and be enabled.
  if (wanted == ViewMode::kNone || wanted != mode) return false;
  return !NeedsRow(command) || row_selected;
}

int ListKeyCommand(int key, ViewMode mode) {
  // Rows follow the mode, columns the key. Delete in the alias list is row 1, column 1, which
  // gives kCmdAliasDelete.
  constexpr int kTable[3][3] = {{kCmdUserAdd, kCmdUserDelete, kCmdUserUpdate},
                                {kCmdAliasAdd, kCmdAliasDelete, kCmdAliasUpdate},
                                {kCmdListAdd, kCmdListDelete, kCmdListUpdate}};
  const int row = mode == ViewMode::kUser      ? 0
                  : mode == ViewMode::kAliases ? 1
                  : mode == ViewMode::kList    ? 2
                                               : -1;
  const int col = key == kKeyInsert ? 0 : key == kKeyDelete ? 1 : key == kKeyEnter ? 2 : -1;
  // Either index can be -1, so both are checked before the table is read.
  return row < 0 || col < 0 ? 0 : kTable[row][col];
}

int ListDoubleClickCommand(ViewMode mode) { return ListKeyCommand(kKeyEnter, mode); }

std::vector<int> ListContextMenu(ViewMode mode) {
  switch (mode) {
    case ViewMode::kUser:
      return {kCmdExplore, kCmdMailControl, kCmdMailFilter, kCmdUseTime, kCmdSenderPermit, 0,
              kCmdUserAdd, kCmdUserUpdate,  kCmdUserDelete, 0,           kCmdUserImport,   kCmdUserExport};
    case ViewMode::kAliases:
      return {kCmdAliasAdd, kCmdAliasUpdate, kCmdAliasDelete, 0, kCmdAliasImport, kCmdAliasExport};
    case ViewMode::kList:
      return {kCmdListAdd, kCmdListUpdate, kCmdListDelete, 0, kCmdListImport, kCmdListExport};
    case ViewMode::kNone:
      break;
  }
  return {};
}

bool ListSort::OnColumnClick(const ManagerContext& context, gui::Ui& ui, RowTable& rows, int column,
                             bool domain_node_selected) {
  // Returns before the flip, so a click that sorts nothing leaves the direction of the next sort
  // alone.
  if (domain_node_selected) return false;
  // The direction is not tied to a column: a first click on column 0 sorts ascending, and a click
  // on column 1 after it sorts descending.
  ascending_ = !ascending_;
  const std::unique_ptr<gui::Progress> progress =
      ui.StartProgress({}, context.texts(kMsgSorting), static_cast<int>(rows.size()));
  rows.Reorder(SortOrder(rows.rows(), column, ascending_));
  if (progress) progress->Update(static_cast<int>(rows.size()), {});
  return true;
}

int AccountNameMessage(common::AccountNameFault fault) {
  switch (fault) {
    case common::AccountNameFault::kNone:
      return 0;
    case common::AccountNameFault::kEmpty:
      return kMsgAccountBlank;
    case common::AccountNameFault::kBadCharacter:
      return kMsgInvalidCharacter;
    case common::AccountNameFault::kOnlyBlanks:
      return kMsgOnlySpace;
    case common::AccountNameFault::kOnlyPeriod:
      return kMsgOnlyPeriod;
    case common::AccountNameFault::kPeriodHead:
      return kMsgPeriodHead;
    case common::AccountNameFault::kPeriodEnd:
      return kMsgPeriodEnd;
    case common::AccountNameFault::kPeriodRun:
      return kMsgPeriodRun;
    case common::AccountNameFault::kTrailingBlank:
      // Leaves the switch to share the final return, which also covers a value outside the
      // enumerators.
      break;
  }
  return kMsgTrailingSpace;
}

int CheckAccountName(const ManagerContext& context, gui::Ui& ui, std::string_view name, bool dot_rules) {
  // Passing 0 switches the period rules off whatever the setting holds; the other name rules still
  // apply.
  const std::uint32_t dot_rule = dot_rules ? admin::Read(context.settings, admin::setting::kDotRule) : 0;
  const int message = AccountNameMessage(common::FindAccountNameFault(name, dot_rule));
  // 0 is the mark for "no fault", so no message id used above may be 0.
  if (message == 0) return 1;
  ui.Message(context.texts(message), gui::MessageIcon::kExclamation, context.texts(kAccountCaption));
  return 0;
}

}  // namespace orvel::manager
