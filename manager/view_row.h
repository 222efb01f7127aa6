// The rows of the account list: one record per account, alias or mailing
// list of the domain node selected in the tree. The document owns them in
// a RowTable; the loaders, the add commands and the import make them, the
// list view shows them, the sort reorders them.
//
// Commands find a row by its name (without regard to case), never by a
// position taken earlier: a sort or another deletion may have moved it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvel::manager {

// The most rows one node shows.
inline constexpr std::size_t kMaxRows = 1'000'000;

struct ViewRow {
  std::int32_t index = 0;  // the row count when the row was made
  std::string kind;        // "User", "Aliases" or "MList"
  std::string name;        // account, alias or list name
  std::string password;    // as stored; "**********" / "{MD5}" where unreadable
  std::string full_name;   // for an alias: the address it maps to
  std::string group;       // the account's domain; may be empty
  std::string home;
  std::int32_t mail_control = 0;  // 0 none, 1 forwarding, 2 automatic reply
  std::int32_t smtp_auth = 0;     // the receiver's password file exists
  std::int32_t apop = 0;          // the POP3 server's password file exists
  std::uint64_t limit = 0;        // size.ctl; 0 none
  std::int32_t pop3_off = 0;
  std::int32_t imap4_off = 0;
  std::string shared_folder;
  std::int32_t shared_writable = 0;
  std::string key;  // an alias's key name ("00000001"); empty otherwise
};

class RowTable {
 public:
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  bool full() const { return rows_.size() >= kMaxRows; }
  const ViewRow& operator[](std::size_t i) const { return rows_[i]; }
  ViewRow& operator[](std::size_t i) { return rows_[i]; }
  const std::vector<ViewRow>& rows() const { return rows_; }

  void Clear();
  // False (nothing added) when the table is full.
  bool Append(ViewRow row);
  // The position of the first row named `name` without regard to case.
  std::optional<std::size_t> Find(std::string_view name) const;
  // Whether a row of that name is held; constant time.
  bool Holds(std::string_view name) const;
  // Removes the row at `position`; rows with a larger index move one down.
  void Remove(std::size_t position);
  // Gives the row at `position` a new name (the name index follows).
  void Rename(std::size_t position, std::string name);
  // Puts the rows in the order of `order` (a permutation of positions).
  void Reorder(const std::vector<std::size_t>& order);

 private:
  void Count(std::string_view name, int change);
  std::vector<ViewRow> rows_;
  std::unordered_map<std::string, int> names_;  // lower-case name -> rows
};

}  // namespace orvel::manager
