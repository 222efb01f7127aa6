// MailDirectory: the listing of a user's POP3 mailbox folder that a session
// works on, built once at login under the mailbox lock. A POP3 message
// number is an entry's index plus 1. DELE only marks an entry; the marked
// files are deleted by CommitMailDirectory, which the session calls after
// QUIT alone, so a dropped connection deletes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::common {
class MailboxLock;
}

namespace orvel::pop3 {

inline constexpr std::uint32_t kEntryDeleted = 1;

struct MailboxEntry {
  std::uint32_t flags = 0;  // kEntryDeleted set by DELE, cleared by RSET
  // Octets as the client receives them: the file size, or (size - 2) / 2
  // for a scrambled file.
  std::uint64_t size = 0;
  std::string file_name;  // inside base_dir
};

struct MailDirectory {
  int last_retrieved = -1;  // index of the message last sent by RETR
  std::uint64_t octets_at_open = 0;
  int remaining_count = 0;
  std::uint64_t remaining_octets = 0;
  std::string base_dir;  // ends with "/"
  std::vector<MailboxEntry> messages;

  [[nodiscard]] int count() const { return static_cast<int>(messages.size()); }
  // The entry of a message number, or nullptr when the number is out of
  // range or (with `live`) the message is marked deleted.
  MailboxEntry* Entry(long number, bool live = true);
};

using TraceFn = std::function<void(std::string_view)>;

// Orders entries by file name, bytes compared as unsigned values.
bool CompareMailboxEntries(const MailboxEntry& a, const MailboxEntry& b);

// The size a client receives for a message file of `file_size` bytes.
std::uint64_t ClientSize(std::uint64_t file_size, bool scrambled);

// ReadMailDirectory: every file "*.<extension>" of `folder` (any case) that
// is not a folder, hidden or "$LockFile", in name order (without regard to
// case), or with `sort_by_bytes` in CompareMailboxEntries order. A folder
// that cannot be listed gives an empty listing.
std::unique_ptr<MailDirectory> ReadMailDirectory(const std::string& folder, std::string_view extension,
                                                 bool sort_by_bytes, const TraceFn& trace = {});

// Marks and clears (DELE, RSET).
bool MarkDeleted(MailDirectory& dir, long number);
void ResetMarks(MailDirectory& dir);

// CommitMailDirectory: deletes the files of the marked entries; `before_each`
// runs before each deletion (it renews the mailbox lock). Returns the number
// of marked files that could not be deleted.
int CommitMailDirectory(const MailDirectory& dir, const std::function<void()>& before_each = {},
                        const TraceFn& trace = {});

}  // namespace orvel::pop3
