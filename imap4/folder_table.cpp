/*
 * Reads a mail folder into parallel arrays of UIDs and flag bytes, sorted by UID, and turns an
 * entry back into its file name. LookAtFolder is the cached way in: it compares the folder's
 * modification time with the kept one and, when they differ, has ListFolderTable read the
 * directory. One mutex guards the map of kept tables and is not held during a listing. Tables are
 * handed out as shared constants, so one in use outlives its removal from the map.
 */
#include "imap4/folder_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "common/mailbox/message_file_name.h"
#include "imap4/message_flags.h"
#include "platform/files/folder_lookup.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

namespace {

// More than the coarse clock step of file times (a jiffy, 1 to 10 ms).
constexpr std::int64_t kClockStepNs = 20'000'000;
// Folders kept at most; beyond, the cache starts afresh.
constexpr std::size_t kMaxKept = 4096;

// A failed stat gives -1, which LookAtFolder tests for: such a folder is neither served from the
// cache nor kept in it.
std::int64_t ModifiedNs(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
}

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// The flags of a message file name, with kOddName when the name is not the
// one they give back.
std::uint8_t TableFlags(std::string_view name) {
  auto flags = static_cast<std::uint8_t>(FlagsOfName(name));
  // The name must have passed IsMessageFileName, since substr throws on one shorter than 18
  // characters. Position 18 is the first character behind the dot.
  bool odd = name.substr(18) != "MSG";
  for (std::size_t i = common::kFlagRecent; i <= common::kFlagDraft; ++i) {
    // The Answered digit carries two bits, 1 for answered and 2 for forwarded, so "3" means both;
    // the other digits carry one.
    const char top = i == common::kFlagAnswered ? '3' : '1';
    if (name[i] < '0' || name[i] > top) odd = true;
  }
  return odd ? static_cast<std::uint8_t>(flags | kOddName) : flags;
}

struct Kept {
  std::int64_t modified = 0;
  std::shared_ptr<const FolderTable> table;
};

struct Cache {
  std::mutex mutex;
  std::unordered_map<std::string, Kept> folders;
};

// Never destroyed: session threads may still end after static destruction
// began.
Cache& TheCache() {
  static auto* cache = new Cache;
  return *cache;
}

char FlagCharacter(std::uint8_t flags, unsigned flag) { return (flags & flag) != 0 ? '1' : '0'; }

}  // namespace

std::size_t FolderTable::Find(std::uint32_t uid) const {
  // The lower bound lands on the first of several equal UIDs, so a duplicate gives its lowest
  // index.
  const auto it = std::lower_bound(uids.begin(), uids.end(), uid);
  return it != uids.end() && *it == uid ? static_cast<std::size_t>(it - uids.begin()) : uids.size();
}

FolderTable ListFolderTable(const std::string& folder) {
  FolderTable table;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return table;
  struct Entry {
    std::uint32_t uid;
    std::uint8_t flags;
  };
  std::vector<Entry> entries;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (!common::IsMessageFileName(name)) continue;
    // Some file systems leave the entry type unknown; only then is the file asked for its type.
    // Symbolic links are not followed, so a link to a message is left out.
    if (e->d_type != DT_REG) {
      struct stat st {};
      if (e->d_type != DT_UNKNOWN || ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(st.st_mode)) {
        continue;
      }
    }
    entries.push_back({common::MessageUid(name), TableFlags(name)});
  }
  ::closedir(dir);
  // Name order: the UID, then the flag characters.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.uid != b.uid ? a.uid < b.uid : a.flags < b.flags;
  });
  table.uids.reserve(entries.size());
  table.flags.reserve(entries.size());
  for (const Entry& e : entries) {
    // Sorting put equal UIDs side by side, so a look at the last one stored finds every duplicate.
    if (!table.uids.empty() && table.uids.back() == e.uid) table.duplicates = true;
    table.uids.push_back(e.uid);
    table.flags.push_back(e.flags);
  }
  // Set only after a listing, so an empty folder (ok, no entries) differs from one that could not
  // be opened.
  table.ok = true;
  return table;
}

std::shared_ptr<const FolderTable> LookAtFolder(const std::string& folder) {
  const std::string key = FolderKey(folder);
  const std::int64_t before = ModifiedNs(folder);
  Cache& cache = TheCache();
  if (before >= 0) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto it = cache.folders.find(key);
    if (it != cache.folders.end() && it->second.modified == before) return it->second.table;
  }
  // The clock is read before the listing starts. A folder changed at 1000 ms and listed at 1010 ms
  // is not kept, as 1000 is not below 990; listed at 1030 ms it is, as 1000 is below 1010.
  const std::int64_t listed_at = NowNs();
  auto table = std::make_shared<const FolderTable>(ListFolderTable(folder));
  // Kept only when nothing changed while it was listed and the folder's
  // time lies clearly before the listing.
  const bool keep =
      table->ok && before >= 0 && ModifiedNs(folder) == before && before < listed_at - kClockStepNs;
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (keep) {
    if (cache.folders.size() >= kMaxKept) cache.folders.clear();
    cache.folders[key] = {before, table};
  } else {
    // An entry from an earlier look is dropped too, so the next look lists the folder again.
    cache.folders.erase(key);
  }
  return table;
}

std::string FolderKey(const std::string& folder) {
  // Works on the text alone and resolves no links: "/mail/a/../b/" becomes "/mail/b/" and then
  // "/mail/b", while "/" stays.
  std::string key = fs::path(folder).lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

void ForgetFolder(const std::string& folder) {
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.folders.erase(FolderKey(folder));
}

void MessageName(const std::string& folder, std::uint32_t uid, std::uint8_t flags, std::string& name) {
  name.resize(common::kMessageNameLength);
  std::uint32_t rest = uid;
  // Fills the ten digits from the right with leading zeros: UID 42 gives "0000000042". The largest
  // 32-bit UID has ten digits, so none is cut off.
  for (int i = 9; i >= 0; --i) {
    name[static_cast<std::size_t>(i)] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  name[10] = '-';
  name[common::kFlagRecent] = FlagCharacter(flags, kRecent);
  name[common::kFlagAnswered] =
      static_cast<char>('0' + ((flags & kAnswered) != 0 ? 1 : 0) + ((flags & kForwarded) != 0 ? 2 : 0));
  name[common::kFlagFlagged] = FlagCharacter(flags, kFlagged);
  name[common::kFlagDeleted] = FlagCharacter(flags, kDeleted);
  name[common::kFlagSeen] = FlagCharacter(flags, kSeen);
  name[common::kFlagDraft] = FlagCharacter(flags, kDraft);
  name.replace(17, 4, ".MSG");
  // An ordinary name is complete here, without a look at the disk.
  if ((flags & kOddName) == 0) return;
  // The real name, whatever its flag characters and extension's case.
  const std::vector<std::string> found =
      platform::ListMatching(folder, name.substr(0, 11) + "??????.MSG", platform::EntryKind::kFiles);
  name = found.empty() ? std::string() : found.front();
}

}  // namespace orvel::imap4
