/*
 * Moves mail from a shared mailbox root into its INBOX folder and keeps that folder's message
 * numbering. MoveShareInbox takes the first free number from ReadUidFile, advances it with NextUid
 * for each name it tries, and stores the result with WriteUidFile. The modification time of
 * imap.idx carries state from one call to the next: it marks the previous move and decides which
 * already copied files may be deleted.
 */
#include "pop3/share_inbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "common/mailbox_folder.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "pop3/mailbox_path.h"

namespace orvel::pop3 {

namespace fs = std::filesystem;

namespace {

void Say(const TraceFn& trace, const std::string& text) {
  if (trace) trace(text);
}

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         platform::NameEqualNoCase(text.substr(text.size() - end.size()), end);
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The names listed in one of the copy index files of the mailbox root.
void AddListedNames(const fs::path& file, std::set<std::string>& names) {
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(file, lines)) return;
  for (const std::string& line : lines)
    if (!line.empty()) names.insert(line);
}

std::int64_t ModifiedAt(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mtim.tv_sec;
}

}  // namespace

std::uint32_t NextUid(std::uint32_t uid) { return uid == 0xFFFFFFFFu ? 1u : uid + 1; }

std::uint32_t ReadUidFile(const std::string& folder) {
  std::string text;
  if (platform::ReadFile(platform::PathNoCase(folder, kUidFile), text)) {
    // Parsing stops at the first character that is no digit, so a line end after the number is
    // harmless.
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
  }
  std::uint64_t highest = 0;
  bool any = false;
  for (const std::string& name :
       platform::ListMatching(folder, "*-??????.MSG", platform::EntryKind::kFiles)) {
    // Ten digits, a hyphen, six characters and ".MSG" make 21; the pattern alone would also let
    // longer names through.
    if (name.size() != 21) continue;
    const std::string_view digits = std::string_view(name).substr(0, 10);
    if (!IsDigits(digits)) continue;
    any = true;
    highest = std::max<std::uint64_t>(highest, std::strtoull(std::string(digits).c_str(), nullptr, 10));
  }
  if (!any) return 1;
  // Ten digits can exceed 32 bits: 9999999999 is capped to 4294967295, after which NextUid gives
  // 1.
  const auto top = static_cast<std::uint32_t>(std::min<std::uint64_t>(highest, 0xFFFFFFFFu));
  const std::uint32_t next = top == 0 ? 1 : NextUid(top);
  WriteUidFile(folder, next);
  return next;
}

void WriteUidFile(const std::string& folder, std::uint32_t uid) {
  platform::PublishFile(platform::PathNoCase(folder, kUidFile), std::to_string(uid));
}

int MoveShareInbox(const std::string& pop3_folder, std::string_view extension,
                   const TraceFn& trace) {
  if (pop3_folder.size() < 7 || !EndsWithNoCase(pop3_folder, kSharedInboxFolder)) return 0;
  const std::string root = pop3_folder.substr(0, pop3_folder.size() - kSharedInboxFolder.size());
  std::error_code ec;
  if (!fs::exists(common::MailboxFile(root, kShareMarker), ec)) return 0;

  fs::create_directory(pop3_folder, ec);
  std::uint32_t uid = ReadUidFile(pop3_folder);

  const fs::path index = platform::PathNoCase(pop3_folder, "imap.idx");
  // Read before the index is truncated and stamped below; otherwise every listed file would count
  // as older than this move. A missing index gives 0, so no file dated after 1970 is removed.
  const std::int64_t threshold = ModifiedAt(index);
  {
    const int fd = ::open(index.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::futimens(fd, nullptr);
      ::close(fd);
    }
  }

  // What the IMAP4 server has already copied from the root into INBOX.
  std::set<std::string> copied;
  AddListedNames(platform::PathNoCase(root, "imap.$dx"), copied);
  AddListedNames(platform::PathNoCase(root, "imap.!dx"), copied);

  int moved = 0;
  for (const std::string& name :
       platform::ListMatching(root, "*." + std::string(extension), platform::EntryKind::kFiles)) {
    if (name.empty() || name.front() == '.') continue;
    const fs::path source = fs::path(root) / name;
    // Being listed is not enough, because a new message may reuse a listed name. With a threshold
    // of 1000, a listed file from 990 is removed and one from 1000 is moved.
    if (copied.count(name) != 0 && ModifiedAt(source) < threshold) {
      // Already merged by a copy: the copy in INBOX is the message.
      fs::remove(source, ec);
      continue;
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
      char target[32];
      std::snprintf(target, sizeof target, "%010lu-100000.", static_cast<unsigned long>(uid));
      const fs::path destination = fs::path(pop3_folder) / (target + std::string(extension));
      // Advanced before the rename is tried, so a taken number is skipped: if 7 exists, the next
      // attempt uses 8.
      uid = NextUid(uid);
      if (platform::RenameNoReplace(source, destination)) {
        Say(trace, "MoveShareInbox(" + source.string() + ", " + destination.string() + ")");
        ++moved;
        break;
      }
      if (errno != EEXIST) break;  // left in the root for the next time
    }
  }
  if (moved > 0) {
    platform::SyncFolder(pop3_folder);
    WriteUidFile(pop3_folder, uid);
  }
  return moved;
}

}  // namespace orvel::pop3
