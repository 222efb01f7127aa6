/*
 * Lists a mailbox folder once and keeps deletions as marks until they are carried out.
 * ReadMailDirectory fixes the order and the totals, MarkDeleted and ResetMarks change flags and
 * remaining totals together, and CommitMailDirectory unlinks the marked files. None of the later
 * steps removes or moves an entry, so message numbers stay the same.
 */
#include "pop3/mail_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "common/mailbox/mailbox_lock.h"
#include "common/mailbox/message_file_form.h"
#include "platform/files/folder_lookup.h"

namespace orvel::pop3 {

namespace {

void Say(const TraceFn& trace, const std::string& text) {
  if (trace) trace(text);
}

}  // namespace

MailboxEntry* MailDirectory::Entry(long number, bool live) {
  if (number < 1 || number > static_cast<long>(messages.size())) return nullptr;
  MailboxEntry& entry = messages[static_cast<std::size_t>(number - 1)];
  if (live && (entry.flags & kEntryDeleted) != 0) return nullptr;
  return &entry;
}

// Where char is signed, bytes from 0x80 up would otherwise sort before ASCII letters.
bool CompareMailboxEntries(const MailboxEntry& a, const MailboxEntry& b) {
  return std::lexicographical_compare(
      a.file_name.begin(), a.file_name.end(), b.file_name.begin(), b.file_name.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

// A scrambled file of 1002 bytes counts as 500 octets. Below 2 bytes the unsigned subtraction
// would wrap to a huge number, so the size is 0.
std::uint64_t ClientSize(std::uint64_t file_size, bool scrambled) {
  if (!scrambled) return file_size;
  return file_size < 2 ? 0 : (file_size - 2) / 2;
}

std::unique_ptr<MailDirectory> ReadMailDirectory(const std::string& folder, std::string_view extension,
                                                 bool sort_by_bytes, const TraceFn& trace) {
  std::unique_ptr<MailDirectory> dir(new (std::nothrow) MailDirectory());
  if (!dir) return nullptr;
  dir->base_dir = folder;
  if (!dir->base_dir.empty() && dir->base_dir.back() != '/') dir->base_dir += '/';

  const std::vector<std::string> names =
      platform::ListMatching(dir->base_dir, "*." + std::string(extension), platform::EntryKind::kFiles);
  Say(trace, "ReadMailDirectory(RemainingHeaders) = [" + std::to_string(names.size()) + "]/" + dir->base_dir);
  for (const std::string& name : names) {
    // Hidden files (a leading dot) are not mail: work files of writers.
    if (name.empty() || name.front() == '.') continue;
    if (platform::NameEqualNoCase(name, common::kMailboxLockName)) continue;
    const std::string path = dir->base_dir + name;
    struct stat st {};
    // lstat does not follow links, so a symbolic link is no regular file here and is left out.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // gone meanwhile
    const common::MessageForm form = common::MessageFileForm(path, st);
    if (form == common::MessageForm::kUnreadable) continue;  // not ours to read
    MailboxEntry entry;
    entry.file_name = name;
    entry.size = ClientSize(static_cast<std::uint64_t>(st.st_size), form == common::MessageForm::kScrambled);
    dir->octets_at_open += entry.size;
    dir->messages.push_back(std::move(entry));
  }
  // Without this the order is that of ListMatching. It must be settled before numbers are used, as
  // a number is a position.
  if (sort_by_bytes) std::sort(dir->messages.begin(), dir->messages.end(), CompareMailboxEntries);
  dir->remaining_count = dir->count();
  dir->remaining_octets = dir->octets_at_open;
  dir->last_retrieved = -1;
  Say(trace, "ReadMailDirectory(complete)");
  return dir;
}

bool MarkDeleted(MailDirectory& dir, long number) {
  // Entry hides marked messages, so a second delete of the same number returns false and the
  // totals are not reduced twice. With sizes 100, 200 and 300, deleting 2 leaves 2 messages and
  // 400 octets, and message 3 keeps its number.
  MailboxEntry* entry = dir.Entry(number);
  if (entry == nullptr) return false;
  entry->flags |= kEntryDeleted;
  dir.remaining_count -= 1;
  dir.remaining_octets -= entry->size;
  return true;
}

void ResetMarks(MailDirectory& dir) {
  for (MailboxEntry& entry : dir.messages) entry.flags = 0;
  dir.remaining_count = dir.count();
  dir.remaining_octets = dir.octets_at_open;
  dir.last_retrieved = -1;
}

int CommitMailDirectory(const MailDirectory& dir, const std::function<void()>& before_each,
                        const TraceFn& trace) {
  Say(trace, "CommitMailDirectory(1) " + dir.base_dir);
  Say(trace, "CommitMailDirectory(2) " + std::to_string(dir.count()));
  int failures = 0;
  for (const MailboxEntry& entry : dir.messages) {
    if ((entry.flags & kEntryDeleted) == 0) continue;
    if (before_each) before_each();
    const std::string path = dir.base_dir + entry.file_name;
    // A file that is already gone counts as deleted. Other failures are counted and the loop goes
    // on with the next file.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) ++failures;
  }
  Say(trace, "CommitMailDirectory(4)");
  Say(trace, "CommitMailDirectory(5)");
  return failures;
}

}  // namespace orvel::pop3
