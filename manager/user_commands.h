// The user commands of the account list: add, delete and update of the
// accounts of the domain whose "User" node is selected, in the account
// source of the run (the own database through common/account_db_writer,
// the machine's accounts through platform/accounts/account_admin, the
// directory through common/ldap_admin), with the account's mailbox files
// (manager/account_files) and the document's rows kept in step.
//
// Rules beyond the plain steps:
// - Rows and records are found by the account's name, never by a row
//   position or record number taken earlier.
// - A failure of the account source is shown and ends the work on that
//   account: no mailbox is made or removed and the rows stay as they were.
//   A mailbox is removed only after its account is gone.
// - With the machine's accounts, deleting a row takes the account out of
//   the domain's group and, when it belongs to no other domain, out of the
//   mail group; the machine account itself is deleted only after a second,
//   explicit question.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/accounts/account_db_writer.h"
#include "common/accounts/ldap_admin.h"
#include "gui/ui.h"
#include "manager/domain_document.h"
#include "manager/manager_context.h"

namespace orvel::manager {

struct AccountValues;

// The directory as the account manager reaches it: the mail group's entry
// is named by "cn".
common::LdapAdminSettings DirectorySettings(const ManagerContext& context);
// The local groups of the source's MailGroup text (comma-separated).
std::vector<std::string> MailGroups(const AccountSource& source);

class UserCommands {
 public:
  UserCommands(ManagerContext& context, gui::Ui& ui, DomainDocument& document)
      : context_(context), ui_(ui), document_(document) {}

  // `node` is the tree's selected node; `selected` the names of the
  // selected lines, in list order.
  void OnUserAdd(int node);
  void OnUserDelete(int node, const std::vector<std::string>& selected);
  void OnUserUpdate(int node, const std::vector<std::string>& selected);

 private:
  // The domain of the selected node, or empty after "Select Domain." (or
  // the refusal of operation control for `refused_bit`).
  std::string CommonStart(int node, std::uint32_t refused_bit, int refused_message);
  [[nodiscard]] bool AddToSource(const std::string& domain, AccountValues& values);
  [[nodiscard]] bool DeleteFromSource(const std::string& domain, const ViewRow& row, bool& account_gone);
  [[nodiscard]] bool UpdateInSource(const std::string& domain, const ViewRow& row, AccountValues& values);
  // True for kOk; otherwise the status's message (`file_message` for a
  // database that could not be used) and false.
  bool Written(common::AccountDbStatus status, int file_message);
  // The markers, the shared folder and the limit of the account's mailbox;
  // false when one could not be written.
  [[nodiscard]] bool WriteMailboxSide(const std::string& domain, const AccountValues& values);
  // The message that names an account whose mailbox files were not all
  // written.
  void MailboxFilesFailed(const std::string& account);

  ManagerContext& context_;
  gui::Ui& ui_;
  DomainDocument& document_;
};

}  // namespace orvel::manager
