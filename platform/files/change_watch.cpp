#include "platform/files/change_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>

#include <pthread.h>

#include <atomic>
#include <string>
#include <unordered_map>

#include "platform/files/file_stamp.h"
#include "platform/files/inotify_events.h"
#include "platform/files/unique_fd.h"
#include "platform/text/ascii_case.h"

namespace orvel::platform {

namespace {

// Bound of the folders watched at once; past it the least recently marked
// one is given up (its marks then fail and are taken again).
constexpr std::size_t kMaxFolders = 4096;
// Bound of the entries marked in one folder (a queue or retry folder sees a
// new name per message); past it the folder's marks all fail once and its
// entries start anew.
constexpr std::size_t kMaxEntries = 4096;

constexpr std::uint32_t kLinkEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kContentEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;
constexpr std::uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
// Events about entries that are no longer linked are of no interest.
constexpr std::uint32_t kNamesMask =
    kLinkEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// A reader-writer lock that lets a waiting writer in before new readers,
// so that a drain is not held off by a stream of checks.
class WriterFirstLock {
 public:
  WriterFirstLock() { Init(); }
  ~WriterFirstLock() { pthread_rwlock_destroy(&lock_); }
  WriterFirstLock(const WriterFirstLock&) = delete;
  WriterFirstLock& operator=(const WriterFirstLock&) = delete;
  pthread_rwlock_t* get() { return &lock_; }
  void Lock() { pthread_rwlock_wrlock(&lock_); }
  void Unlock() { pthread_rwlock_unlock(&lock_); }
  // In a child of fork() the lock, taken by the parent's thread, is made
  // anew: unlocking it there would not be seen as the writer's unlock.
  void Init() {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock_, &attr);
    pthread_rwlockattr_destroy(&attr);
  }

 private:
  pthread_rwlock_t lock_;
};

class SharedHold {
 public:
  explicit SharedHold(WriterFirstLock& l) : l_(l) { pthread_rwlock_rdlock(l_.get()); }
  ~SharedHold() { pthread_rwlock_unlock(l_.get()); }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;

 private:
  WriterFirstLock& l_;
};

class ExclusiveHold {
 public:
  explicit ExclusiveHold(WriterFirstLock& l) : l_(l) { pthread_rwlock_wrlock(l_.get()); }
  ~ExclusiveHold() { pthread_rwlock_unlock(l_.get()); }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;

 private:
  WriterFirstLock& l_;
};

struct Entry {
  std::uint64_t link = 0;  // created, removed, renamed
  std::uint64_t any = 0;   // that, or written or changed in its attributes
};

struct Folder {
  std::uint64_t serial = 0;
  std::uint64_t names = 0;
  std::uint64_t last_use = 0;
  std::unordered_map<std::string, Entry> entries;  // by upper-case name
};

class Hub {
 public:
  // A child made by fork() shares the parent's inotify instance: reading
  // it there would take events the parent never sees. The child starts
  // with no watches and an instance of its own; fork waits for a check in
  // progress.
  Hub() {
    ::pthread_atfork([] { TheHubForFork().lock_.Lock(); }, [] { TheHubForFork().lock_.Unlock(); },
                     [] { TheHubForFork().AfterForkInChild(); });
  }

  std::optional<ChangeMark> Mark(const std::filesystem::path& folder, ChangeMark::Kind kind,
                                 std::string_view name) {
    {
      SharedHold hold(lock_);
      if (disabled_ || failed_) return std::nullopt;
    }
    const UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid() || OtherMachineMayChange(dir.get())) return std::nullopt;
    const std::string self = "/proc/self/fd/" + std::to_string(dir.get());
    const std::uint32_t mask = kNamesMask | (kind == ChangeMark::Kind::kEntry ? kContentEvents : 0);

    ExclusiveHold hold(lock_);
    if (disabled_ || !Open()) return std::nullopt;
    // What is queued belongs to watches set before this one.
    Drain();
    const int wd = ::inotify_add_watch(fd_.load(), self.c_str(), mask | IN_MASK_ADD);
    if (wd < 0) return std::nullopt;
    Folder& f = by_wd_[wd];
    if (f.serial == 0) f.serial = next_serial_++;
    f.last_use = ++clock_;
    ChangeMark mark;
    mark.kind = kind;
    mark.wd = wd;
    mark.folder = f.serial;
    mark.epoch = epoch_;
    if (kind == ChangeMark::Kind::kNames) {
      mark.generation = f.names;
    } else {
      if (f.entries.size() >= kMaxEntries) {
        f.entries.clear();
        f.serial = next_serial_++;
        mark.folder = f.serial;
      }
      mark.name = UpperCopy(name);
      const Entry& e = f.entries[mark.name];
      mark.generation = kind == ChangeMark::Kind::kLink ? e.link : e.any;
    }
    Evict(wd);
    return mark;
  }

  // Many threads check marks at once. What is queued is asked without a
  // lock (FIONREAD); with nothing queued, the marks are compared under the
  // shared lock, since a drain that has read the queue applies what it read
  // under the exclusive lock before anyone compares again. Only a check
  // that finds events queued takes the exclusive lock and reads them.
  bool Holds(const ChangeMark* marks, std::size_t count) {
    int queued = 0;
    const int fd = fd_.load(std::memory_order_acquire);
    if (fd < 0) return false;  // no watch: no mark can hold
    if (::ioctl(fd, FIONREAD, &queued) == 0 && queued == 0) {
      SharedHold hold(lock_);
      return Compare(marks, count);
    }
    ExclusiveHold hold(lock_);
    Drain();
    return Compare(marks, count);
  }

  ChangeWatchStats Stats() {
    ExclusiveHold hold(lock_);
    Drain();
    return {by_wd_.size(), events_};
  }

  void Disable(bool off) {
    ExclusiveHold hold(lock_);
    DropAll();
    disabled_ = off;
  }

  void Drop() {
    ExclusiveHold hold(lock_);
    DropAll();
  }

 private:
  void AfterForkInChild() {
    if (fd_.load() >= 0) ::close(fd_.load());  // the parent's instance stays the parent's
    fd_.store(-1);
    failed_ = false;
    by_wd_.clear();
    ++epoch_;
    lock_.Init();
  }

  static Hub& TheHubForFork();

  // Under the exclusive lock.
  void DropAll() {
    for (const auto& [wd, f] : by_wd_) ::inotify_rm_watch(fd_.load(), wd);
    by_wd_.clear();
    ++epoch_;
  }

  bool Open() {
    if (fd_.load() < 0 && !failed_) {
      fd_.store(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC), std::memory_order_release);
      failed_ = fd_.load() < 0;
    }
    return fd_.load() >= 0;
  }

  void Drain() {
    ReadInotifyEvents(fd_.load(), buffer_,
                      [this](const inotify_event& ev, std::string_view name) { Apply(ev, name); });
  }

  // Under either lock.
  bool Compare(const ChangeMark* marks, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
      const ChangeMark& m = marks[i];
      if (m.epoch != epoch_) return false;
      auto it = by_wd_.find(m.wd);
      if (it == by_wd_.end() || it->second.serial != m.folder) return false;
      const Folder& f = it->second;
      if (m.kind == ChangeMark::Kind::kNames) {
        if (f.names != m.generation) return false;
        continue;
      }
      auto e = f.entries.find(m.name);
      const std::uint64_t now =
          e == f.entries.end() ? 0 : (m.kind == ChangeMark::Kind::kLink ? e->second.link : e->second.any);
      if (now != m.generation) return false;
    }
    return true;
  }

  void Apply(const inotify_event& ev, std::string_view name) {
    ++events_;
    if ((ev.mask & IN_Q_OVERFLOW) != 0) {
      ++epoch_;  // what was lost is unknown: every mark fails
      return;
    }
    auto it = by_wd_.find(ev.wd);
    if (it == by_wd_.end()) return;
    Folder& f = it->second;
    if ((ev.mask & kSelfEvents) != 0) {
      // A moved folder stays watched by the kernel: let it go.
      if ((ev.mask & IN_IGNORED) == 0) ::inotify_rm_watch(fd_.load(), ev.wd);
      by_wd_.erase(it);
      return;
    }
    if (name.empty()) return;
    const bool link = (ev.mask & kLinkEvents) != 0;
    if (link) ++f.names;
    if (f.entries.empty()) return;
    auto e = f.entries.find(UpperCopy(name));
    if (e == f.entries.end()) return;
    if (link) ++e->second.link;
    ++e->second.any;
  }

  void Evict(int keep) {
    while (by_wd_.size() > kMaxFolders) {
      auto oldest = by_wd_.end();
      for (auto it = by_wd_.begin(); it != by_wd_.end(); ++it) {
        if (it->first == keep) continue;
        if (oldest == by_wd_.end() || it->second.last_use < oldest->second.last_use) oldest = it;
      }
      if (oldest == by_wd_.end()) return;
      ::inotify_rm_watch(fd_.load(), oldest->first);
      by_wd_.erase(oldest);
    }
  }

  WriterFirstLock lock_;
  std::atomic<int> fd_{-1};  // set under the exclusive lock, read by checks without it
  bool failed_ = false;
  bool disabled_ = false;
  std::unordered_map<int, Folder> by_wd_;
  std::vector<char> buffer_;
  std::uint64_t next_serial_ = 1;
  std::uint64_t epoch_ = 0;
  std::uint64_t clock_ = 0;
  std::size_t events_ = 0;
};

Hub& TheHub() {
  static Hub* hub = new Hub();  // never destroyed: look-ups may run at exit
  return *hub;
}

Hub& Hub::TheHubForFork() { return TheHub(); }

}  // namespace

std::optional<ChangeMark> MarkFolderNames(const std::filesystem::path& folder) {
  return TheHub().Mark(folder, ChangeMark::Kind::kNames, {});
}

std::optional<ChangeMark> MarkEntryLink(const std::filesystem::path& folder, std::string_view name) {
  return TheHub().Mark(folder, ChangeMark::Kind::kLink, name);
}

std::optional<ChangeMark> MarkEntry(const std::filesystem::path& folder, std::string_view name) {
  return TheHub().Mark(folder, ChangeMark::Kind::kEntry, name);
}

bool MarksHold(const std::vector<ChangeMark>& marks) { return TheHub().Holds(marks.data(), marks.size()); }

bool MarkHolds(const ChangeMark& mark) { return TheHub().Holds(&mark, 1); }

ChangeWatchStats GetChangeWatchStats() { return TheHub().Stats(); }

void DropChangeMarks() { TheHub().Drop(); }

void UseChangeMarksForTest(bool on) { TheHub().Disable(!on); }

}  // namespace orvel::platform
