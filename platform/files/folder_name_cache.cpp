#include "platform/files/folder_name_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/files/change_watch.h"
#include "platform/files/file_stamp.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/inotify_events.h"

namespace orvel::platform {
namespace fs = std::filesystem;

namespace {

// Bounds of one process's cache. A mailbox of 20,000 messages keeps about
// 2 MB of names; a folder beyond kMaxNames alone is listed per look-up.
constexpr std::size_t kMaxFolders = 256;
constexpr std::size_t kMaxNames = 400000;

constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

unsigned char Upper(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

struct NoCaseHash {
  std::size_t operator()(std::string_view s) const {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the upper-case bytes
    for (char c : s) {
      h ^= Upper(c);
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
  }
};
struct NoCaseEqual {
  bool operator()(std::string_view a, std::string_view b) const { return NameEqualNoCase(a, b); }
};
using NameSet = std::unordered_multiset<std::string, NoCaseHash, NoCaseEqual>;

struct FolderId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator<(const FolderId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
  bool operator==(const FolderId& o) const { return dev == o.dev && ino == o.ino; }
};

struct Kept {
  NameSet names;
  timespec ctime{};
  int wd = -1;  // watch updating `names`; -1: the change time decides
  std::uint64_t last_use = 0;
};

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

void AddName(NameSet& names, std::string name) {
  auto [first, last] = names.equal_range(name);
  for (auto it = first; it != last; ++it) {
    if (*it == name) return;
  }
  names.insert(std::move(name));
}

void RemoveName(NameSet& names, const std::string& name) {
  auto [first, last] = names.equal_range(name);
  for (auto it = first; it != last; ++it) {
    if (*it == name) {
      names.erase(it);
      return;
    }
  }
}

std::vector<std::string> Matches(const NameSet& names, std::string_view name) {
  std::vector<std::string> found;
  auto [first, last] = names.equal_range(std::string(name));
  for (auto it = first; it != last; ++it) found.push_back(*it);
  std::sort(found.begin(), found.end(),
            [](const std::string& a, const std::string& b) { return NameLessNoCase(a, b); });
  return found;
}

class Cache;
Cache& TheCache();

class Cache {
 public:
  // A child made by fork() shares the parent's inotify instance: reading
  // it there would take events the parent never sees. The child starts
  // with nothing kept and an instance of its own.
  Cache() {
    ::pthread_atfork([] { TheCache().mu_.lock(); }, [] { TheCache().mu_.unlock(); },
                     [] { TheCache().AfterForkInChild(); });
  }

  std::vector<std::string> Find(const fs::path& folder, std::string_view name, bool* listed) {
    std::lock_guard<std::mutex> hold(mu_);
    DrainEvents();
    // A watched folder found under this path before: while its name in its
    // parent stays as it was (a change mark), the path still leads to it,
    // and no stat is needed to tell which folder it is.
    const std::string& key = folder.native();
    if (auto p = by_path_.find(key); p != by_path_.end()) {
      auto it = kept_.find(p->second.id);
      if (it != kept_.end() && it->second.wd >= 0 && MarkHolds(p->second.mark)) {
        it->second.last_use = ++clock_;
        if (listed != nullptr) *listed = true;
        return Matches(it->second.names, name);
      }
      by_path_.erase(p);
    }
    // Taken before the stat: a change after it fails the mark.
    const std::optional<ChangeMark> mark = MarkOfPath(folder);
    // Taken before the stat: a change time below it lies in an earlier tick.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      if (listed != nullptr) *listed = false;
      return {};
    }
    const FolderId id{st.st_dev, st.st_ino};
    auto it = kept_.find(id);
    std::vector<std::string> found;
    if (it != kept_.end() && (it->second.wd >= 0 || SameTime(it->second.ctime, st.st_ctim))) {
      it->second.last_use = ++clock_;
      if (listed != nullptr) *listed = true;
      found = Matches(it->second.names, name);
    } else {
      if (it != kept_.end()) Drop(it);
      found = ListAndKeep(folder, name, now, listed);
    }
    if (auto kept = kept_.find(id); mark && kept != kept_.end() && kept->second.wd >= 0) {
      if (by_path_.size() >= kMaxFolders * 4) by_path_.clear();
      by_path_.insert_or_assign(key, PathEntry{id, *mark});
    }
    return found;
  }

  FolderNameCacheStats Stats() {
    std::lock_guard<std::mutex> hold(mu_);
    DrainEvents();
    FolderNameCacheStats s;
    s.folders = kept_.size();
    s.names = names_;
    s.listings = listings_;
    for (const auto& [id, k] : kept_) s.watched += k.wd >= 0 ? 1 : 0;
    return s;
  }

  void Forget() {
    std::lock_guard<std::mutex> hold(mu_);
    by_path_.clear();
    while (!kept_.empty()) Drop(kept_.begin());
  }

  void UseWatches(bool on) {
    std::lock_guard<std::mutex> hold(mu_);
    by_path_.clear();
    while (!kept_.empty()) Drop(kept_.begin());
    watches_disabled_ = !on;
  }

 private:
  std::vector<std::string> ListAndKeep(const fs::path& folder, std::string_view name, const timespec& now,
                                       bool* listed) {
    if (listed != nullptr) *listed = false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return {};
    }
    const FolderId id{st.st_dev, st.st_ino};
    const bool network = OtherMachineMayChange(fd);
    // The watch is set before the listing: a change during the listing
    // arrives as an event afterwards and is applied on top of it.
    int wd = -1;
    if (!network) {
      const int ifd = InotifyFd();
      if (ifd >= 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        wd = ::inotify_add_watch(ifd, self.c_str(), kWatchMask);
      }
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      RemoveWatch(wd);
      return {};
    }
    ++listings_;
    NameSet names;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view n(e->d_name);
      if (n == "." || n == "..") continue;
      names.emplace(n);
    }
    const bool read_ok = errno == 0;
    ::closedir(dir);
    if (!read_ok) {
      RemoveWatch(wd);
      return {};
    }
    if (listed != nullptr) *listed = true;
    std::vector<std::string> found = Matches(names, name);

    // Kept when events will update it, or when the change time can tell a
    // later change from this listing.
    const bool trusted = wd >= 0 || (!network && SettledBefore(st, now));
    if (!trusted || names.size() > kMaxNames) {
      RemoveWatch(wd);
      return found;
    }
    if (wd >= 0) {
      // The same inode watched under an entry not yet dropped (its removal
      // event still queued): the new listing replaces it.
      auto other = by_wd_.find(wd);
      if (other != by_wd_.end()) {
        auto stale = kept_.find(other->second);
        if (stale != kept_.end()) {
          stale->second.wd = -1;  // the watch now belongs to the new entry
          Drop(stale);
        }
      }
      by_wd_[wd] = id;
    }
    names_ += names.size();
    Kept& k = kept_[id];
    k.names = std::move(names);
    k.ctime = st.st_ctim;
    k.wd = wd;
    k.last_use = ++clock_;
    Evict(id);
    return found;
  }

  void Evict(const FolderId& keep) {
    while (kept_.size() > kMaxFolders || names_ > kMaxNames) {
      auto oldest = kept_.end();
      for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->first == keep) continue;
        if (oldest == kept_.end() || it->second.last_use < oldest->second.last_use) oldest = it;
      }
      if (oldest == kept_.end()) return;
      Drop(oldest);
    }
  }

  void Drop(std::map<FolderId, Kept>::iterator it) {
    names_ -= it->second.names.size();
    if (it->second.wd >= 0) {
      by_wd_.erase(it->second.wd);
      RemoveWatch(it->second.wd);
    }
    kept_.erase(it);
  }

  void AfterForkInChild() {
    if (inotify_fd_ >= 0) ::close(inotify_fd_);
    inotify_fd_ = -1;
    inotify_failed_ = false;
    kept_.clear();
    by_wd_.clear();
    by_path_.clear();
    names_ = 0;
    mu_.unlock();
  }

  // The mark of a folder's name in its parent.
  static std::optional<ChangeMark> MarkOfPath(const fs::path& folder) {
    fs::path leaf = folder;
    while (leaf.has_parent_path() && !leaf.has_filename()) leaf = leaf.parent_path();
    if (!leaf.has_filename() || !leaf.has_parent_path()) return std::nullopt;
    return MarkEntryLink(leaf.parent_path(), leaf.filename().native());
  }

  void RemoveWatch(int wd) {
    if (wd >= 0 && inotify_fd_ >= 0) ::inotify_rm_watch(inotify_fd_, wd);
  }

  int InotifyFd() {
    if (inotify_fd_ < 0 && !watches_disabled_ && !inotify_failed_) {
      inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      inotify_failed_ = inotify_fd_ < 0;
    }
    return watches_disabled_ ? -1 : inotify_fd_;
  }

  // Applies every queued event to the kept names.
  void DrainEvents() {
    ReadInotifyEvents(inotify_fd_, events_, [this](const inotify_event& ev, std::string_view name) {
      Apply(ev, std::string(name));
    });
  }

  void Apply(const inotify_event& ev, std::string name) {
    if ((ev.mask & IN_Q_OVERFLOW) != 0) {
      // Events were lost: nothing kept can be trusted.
      while (!kept_.empty()) Drop(kept_.begin());
      return;
    }
    auto w = by_wd_.find(ev.wd);
    if (w == by_wd_.end()) return;
    auto it = kept_.find(w->second);
    if (it == kept_.end()) return;
    if ((ev.mask & (IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) {
      if ((ev.mask & IN_IGNORED) != 0) it->second.wd = -1;  // already gone
      by_wd_.erase(w);
      Drop(it);
      return;
    }
    if (name.empty()) return;
    if ((ev.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
      const std::size_t before = it->second.names.size();
      AddName(it->second.names, std::move(name));
      names_ += it->second.names.size() - before;
    } else if ((ev.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
      const std::size_t before = it->second.names.size();
      RemoveName(it->second.names, name);
      names_ -= before - it->second.names.size();
    }
  }

  struct PathEntry {
    FolderId id;
    ChangeMark mark;
  };
  std::mutex mu_;
  std::map<FolderId, Kept> kept_;
  std::unordered_map<std::string, PathEntry> by_path_;  // paths found to lead to a watched folder
  std::unordered_map<int, FolderId> by_wd_;
  std::vector<char> events_;
  std::size_t names_ = 0;
  std::size_t listings_ = 0;
  std::uint64_t clock_ = 0;
  int inotify_fd_ = -1;
  bool inotify_failed_ = false;
  bool watches_disabled_ = false;
};

Cache& TheCache() {
  static Cache* cache = new Cache();  // never destroyed: look-ups may run at exit
  return *cache;
}

}  // namespace

std::vector<std::string> FolderNamesNoCase(const fs::path& folder, std::string_view name, bool* listed) {
  return TheCache().Find(folder, name, listed);
}

FolderNameCacheStats GetFolderNameCacheStats() { return TheCache().Stats(); }

void ForgetFolderNames() { TheCache().Forget(); }

void UseFolderWatchesForTest(bool on) { TheCache().UseWatches(on); }

}  // namespace orvel::platform
