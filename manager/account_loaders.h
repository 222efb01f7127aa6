// The loaders of the account list: the accounts of one mail domain from the
// account source of the run (own database, the machine's accounts in the
// mail group, the directory), its aliases and its mailing lists, a page at
// a time. Each call takes at most one page (100 records, entries or keys;
// the machine accounts in short batches) so a caller can move a progress
// bar between calls; the caller starts the paging values at zero and calls
// again while `more` is non-zero (LoadNodeRows does exactly that).
//
// Rows go into the row table, or, for an export, each row goes to
// `export_row` and nothing is kept. A full table (kMaxRows) ends the paging.
// A missing database, a failed directory search or group listing ends the
// paging without a message; the rows of earlier pages stay.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "gui/ui.h"
#include "manager/account_mode_selection.h"
#include "manager/manager_context.h"
#include "manager/view_row.h"

namespace orvel::manager {

struct LoaderPage {
  std::uint32_t position = 0;  // records or entries consumed so far
  std::uint32_t count = 0;     // taken by the last call
  std::uint32_t total = 0;     // what the last call counted (see the loaders)
  std::uint32_t more = 0;      // non-zero while there is more to read
  std::uint64_t offset = 0;    // own database: where the next page starts
};

struct LoaderCall {
  std::string domain;
  std::string kind;  // the node's kind text: "User", "Aliases" or "MList"
  RowTable* rows = nullptr;
  // Set for an export: each row is handed over and not kept.
  std::function<void(const ViewRow&)> export_row;
};

// GetTavUserList: the own database "<domain>.idx" in the Membership folder.
// total = the file's records (size / 256) less the position.
void GetTavUserList(const ManagerContext& context, gui::Ui& ui, const LoaderCall& call, LoaderPage& page);
// GetWinUserList: the members of the mail group that belong to the domain
// (MatchUserDomain); total = the members of the group.
void GetWinUserList(const ManagerContext& context, const AccountSource& source, const LoaderCall& call,
                    LoaderPage& page);
// GetLDAPUserList: the entries of the domain's base found by the schema
// filter; total = the entries found.
void GetLDAPUserList(const ManagerContext& context, const LoaderCall& call, LoaderPage& page);
// EnumAliases: the aliases without "@" and those of the domain; the
// position walks all alias keys.
void EnumAliases(const ManagerContext& context, const LoaderCall& call, LoaderPage& page);
// LoadMailingLists: the lists without "@" and those of the domain; the
// position walks all list keys.
void LoadMailingLists(const ManagerContext& context, const LoaderCall& call, LoaderPage& page);

// Runs the loader of the node's kind (and of the source for "User") until
// the paging ends, with a progress bar (`progress_text`, by default
// "Loading an account....."). False when the table became full (the caller
// says "Registration limit.").
bool LoadNodeRows(const ManagerContext& context, gui::Ui& ui, const AccountSource& source,
                  const LoaderCall& call, int progress_text = 0);

// AccountRecordExists: -1 when the database file holds a record of the
// account (without regard to case), else 0 (also without a file).
int AccountRecordExists(const std::filesystem::path& file, std::string_view account);
// CountAccountRecords: the number of such records; 0 without a file.
int CountAccountRecords(const std::filesystem::path& file, std::string_view account);

// The export line of an account row: ten tab-separated fields, CR LF. An
// own account's password is written scrambled (a scrambled one unchanged).
// Empty when a field holds a tab, CR, LF or NUL.
std::string UserListLine(const ViewRow& row, AccountBackend backend);
// The export line of an alias row: alias, tab, target, CR LF.
std::string AliasListLine(const ViewRow& row);

// MatchUserDomain: whether the machine account belongs to the mail domain
// (a member of the domain's group after a group whose name holds a dot), or
// to every domain when it is in no such group (then `group` is cleared).
int MatchUserDomain(std::string_view account, std::string& group);

}  // namespace orvel::manager
