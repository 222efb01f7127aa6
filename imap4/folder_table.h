// What one look at a folder finds, in compact form: the UID and the flags
// of each message file, 5 bytes a message and no string per message; and
// the process's cache of these looks, one per folder, shared by every
// session that has the folder selected.
//
// A message file's name is its UID and its flags ("%010lu-" six flag
// characters ".MSG"), so the table gives every name back. A name that the
// table cannot give back (a flag character other than "0" and "1", or "0"
// to "3" for Answered, an extension in another case) is marked, and its
// real name is looked up in the folder when it is needed.
//
// A folder's table is listed again only when the folder changed: every
// change of a message (a new file, a flag change by renaming, a removal)
// changes the folder's modification time. A look trusts a kept table only
// when the folder's time is the one seen when the table was listed, and
// that time was older than the listing by more than the file system's
// clock step, so a change in the same clock step as the listing is never
// missed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvel::imap4 {

// Set in a table's flags when the file's name is not the one its UID and
// flags give (the flag bits are those of message_flags.h).
inline constexpr std::uint8_t kOddName = 0x80;

struct FolderTable {
  bool ok = false;                  // the folder could be listed
  bool duplicates = false;          // a UID is borne by more than one file
  std::vector<std::uint32_t> uids;  // ascending (in name order)
  std::vector<std::uint8_t> flags;  // per entry: MessageFlag bits, kOddName

  [[nodiscard]] std::size_t size() const { return uids.size(); }
  [[nodiscard]] std::uint32_t HighestUid() const { return uids.empty() ? 0 : uids.back(); }
  // The first entry with `uid`, or size() when there is none.
  [[nodiscard]] std::size_t Find(std::uint32_t uid) const;
};

// Lists `folder`'s message files into a table (no cache).
FolderTable ListFolderTable(const std::string& folder);

// The table of `folder` as it is now: the kept one when the folder has not
// changed since, else a new listing (kept for the next look).
std::shared_ptr<const FolderTable> LookAtFolder(const std::string& folder);

// One form of a folder path for the process's registers (the lock, the
// cache, the sessions' hand-over): normal, without a trailing "/".
std::string FolderKey(const std::string& folder);

// Forgets the kept table of `folder` (this process changed the folder).
void ForgetFolder(const std::string& folder);

// The name a message file of `folder` bears: from its UID and flags, or,
// for a name the table cannot give back, looked up in the folder ("" when
// there is none). `name` is reused, so a walk over many messages
// allocates nothing.
void MessageName(const std::string& folder, std::uint32_t uid, std::uint8_t flags, std::string& name);

}  // namespace orvel::imap4
