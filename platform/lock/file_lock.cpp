#include "platform/lock/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/files/change_watch.h"

namespace orvel::platform {
namespace fs = std::filesystem;

void FileLock::Release() { fd_.Close(); }  // closing drops the lock

bool FileLock::DeleteAndRelease() {
  if (!fd_.valid()) return false;
  const bool ok = ::unlink(path_.c_str()) == 0;
  Release();
  return ok;
}

namespace {

// The signal that ends a wait in the kernel after its slice: its handler
// does nothing and is installed without SA_RESTART, so that the waiting
// fcntl returns EINTR.
int SliceSignal() {
  static const int signo = [] {
    const int s = SIGRTMIN + 4;
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(s, &sa, nullptr);
    return s;
  }();
  return signo;
}

// F_OFD_SETLKW that gives up after `slice` (EINTR); 0 once the lock is set.
// Where no timer can be made: one non-blocking try, then a sleep of the
// slice.
int SetLockWaiting(int fd, struct flock& fl, std::chrono::milliseconds slice) {
  const int signo = SliceSignal();
  sigevent ev{};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = signo;
  ev._sigev_un._tid = static_cast<pid_t>(::gettid());  // sigev_notify_thread_id
  timer_t timer{};
  if (::timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    const int err = errno;
    const bool busy = err == EAGAIN || err == EACCES;
    if (busy) std::this_thread::sleep_for(slice);
    errno = busy ? EINTR : err;
    return -1;
  }
  sigset_t one, old;
  sigemptyset(&one);
  sigaddset(&one, signo);
  ::pthread_sigmask(SIG_UNBLOCK, &one, &old);
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(slice.count() / 1000);
  when.it_value.tv_nsec = static_cast<long>(slice.count() % 1000) * 1000000;
  ::timer_settime(timer, 0, &when, nullptr);
  const int rc = ::fcntl(fd, F_OFD_SETLKW, &fl);
  const int err = errno;
  ::timer_delete(timer);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return rc;
}

// Sets the exclusive lock of the whole file open as `fd`, waiting for at
// most `slice` while another holder has it (0: a single try).
LockResult LockDescriptor(int fd, std::chrono::milliseconds slice) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file
  int rc;
  if (slice.count() > 0) {
    rc = SetLockWaiting(fd, fl, slice);
    if (rc != 0 && errno == EINTR) errno = EAGAIN;  // the slice is over: still busy
  } else {
    do {
      rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
  }
  if (rc == 0) return LockResult::kAcquired;
  return (errno == EAGAIN || errno == EACCES) ? LockResult::kBusy : LockResult::kError;
}

// Runs `attempt` (which waits for at most the slice it is given; a slice of
// 0 is a single try) until it gives more than kBusy or `wait` ends.
template <class Attempt>
LockResult WaitInSlices(const LockWait& wait, Attempt attempt) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  const auto start = Clock::now();
  for (;;) {
    if (wait.stop != nullptr && wait.stop->load()) return LockResult::kBusy;
    if (wait.should_stop && wait.should_stop()) return LockResult::kBusy;
    milliseconds slice = std::max(wait.interval, milliseconds(1));
    if (wait.timeout) {
      const auto left = *wait.timeout - std::chrono::duration_cast<milliseconds>(Clock::now() - start);
      if (left <= milliseconds(0)) return attempt(milliseconds(0));
      slice = std::min(slice, left);
    }
    const LockResult r = attempt(slice);
    if (r != LockResult::kBusy) return r;
  }
}

}  // namespace

LockResult TryLockFile(const fs::path& path, FileLock& out) {
  return LockFileWithin(path, out, std::chrono::milliseconds(0));
}

LockResult LockFileWithin(const fs::path& path, FileLock& out, std::chrono::milliseconds slice) {
  out.Release();
  UniqueFd lock_file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!lock_file.valid()) return LockResult::kError;
  const int fd = lock_file.get();

  const LockResult set = LockDescriptor(fd, slice);
  if (set != LockResult::kAcquired) return set;
  // The previous holder may have deleted the file between our open and our
  // lock: then we hold a lock on a file nobody else can find, and a newcomer
  // would create and lock a fresh one. Only a lock on the file that the name
  // still names counts.
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino) {
    return LockResult::kBusy;
  }
  out.fd_ = std::move(lock_file);
  out.path_ = path;
  return LockResult::kAcquired;
}

LockResult LockFileWait(const fs::path& path, FileLock& out, const LockWait& wait) {
  return WaitInSlices(wait,
                      [&](std::chrono::milliseconds slice) { return LockFileWithin(path, out, slice); });
}

LockResult LockOpenFileWait(int fd, const LockWait& wait) {
  return WaitInSlices(wait, [fd](std::chrono::milliseconds slice) { return LockDescriptor(fd, slice); });
}

struct KeptLock::Slot {
  std::timed_mutex holder;               // one holding thread of this process
  std::atomic<std::thread::id> owner{};  // that thread: a second hold of its own is refused
  // Under `holder`:
  UniqueFd fd;
  std::optional<ChangeMark> mark;  // of the file's name in its folder
};

namespace {

KeptLock::Slot& SlotOf(const fs::path& path) {
  static auto* slots = new std::unordered_map<std::string, std::unique_ptr<KeptLock::Slot>>();
  static auto* mu = new std::mutex();  // never destroyed: locks may be taken at exit
  std::lock_guard<std::mutex> hold(*mu);
  std::unique_ptr<KeptLock::Slot>& slot = (*slots)[path.native()];
  if (!slot) slot = std::make_unique<KeptLock::Slot>();
  return *slot;
}

bool NamedByStat(const fs::path& path, int fd) {
  struct stat held {
  }, named{};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// The kept file, opened anew when its name no longer leads to it.
bool OpenKept(const fs::path& path, KeptLock::Slot& slot) {
  if (slot.fd.valid() && slot.mark && MarkHolds(*slot.mark)) return true;
  slot.fd.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!slot.fd.valid()) return false;
  // The mark after the open (which may have made the file): the name still
  // leading to the file after it means any later move or removal raises an
  // event.
  slot.mark = MarkEntryLink(path.parent_path(), path.filename().native());
  if (slot.mark && !NamedByStat(path, slot.fd.get())) slot.mark.reset();
  return true;
}

// Whether the name still leads to the locked file (see LockFileWithin).
bool StillNamed(const fs::path& path, const KeptLock::Slot& slot) {
  return slot.mark ? MarkHolds(*slot.mark) : NamedByStat(path, slot.fd.get());
}

void Unlock(int fd) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace

KeptLock::KeptLock(KeptLock&& other) noexcept : slot_(other.slot_) { other.slot_ = nullptr; }

KeptLock& KeptLock::operator=(KeptLock&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    other.slot_ = nullptr;
  }
  return *this;
}

void KeptLock::Release() {
  if (slot_ == nullptr) return;
  Unlock(slot_->fd.get());
  slot_->owner.store(std::thread::id());
  slot_->holder.unlock();
  slot_ = nullptr;
}

LockResult TryLockFile(const fs::path& path, KeptLock& out) {
  return LockFileWithin(path, out, std::chrono::milliseconds(0));
}

LockResult LockFileWithin(const fs::path& path, KeptLock& out, std::chrono::milliseconds slice) {
  out.Release();
  KeptLock::Slot& slot = SlotOf(path);
  // A thread that holds it already is refused, as a second open would be.
  if (slot.owner.load() == std::this_thread::get_id()) return LockResult::kBusy;
  const auto start = std::chrono::steady_clock::now();
  const bool mine = slice.count() > 0 ? slot.holder.try_lock_for(slice) : slot.holder.try_lock();
  if (!mine) return LockResult::kBusy;
  if (!OpenKept(path, slot)) {
    slot.holder.unlock();
    return LockResult::kError;
  }
  const auto spent =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const std::chrono::milliseconds left = slice.count() > 0
                                             ? std::max(slice - spent, std::chrono::milliseconds(1))
                                             : std::chrono::milliseconds(0);
  const LockResult set = LockDescriptor(slot.fd.get(), left);
  if (set == LockResult::kAcquired && !StillNamed(path, slot)) {
    // Deleted or replaced meanwhile: the next try opens the new file.
    Unlock(slot.fd.get());
    slot.fd.Close();
    slot.holder.unlock();
    return LockResult::kBusy;
  }
  if (set != LockResult::kAcquired) {
    slot.holder.unlock();
    return set;
  }
  slot.owner.store(std::this_thread::get_id());
  out.slot_ = &slot;
  return LockResult::kAcquired;
}

LockResult LockFileWait(const fs::path& path, KeptLock& out, const LockWait& wait) {
  return WaitInSlices(wait,
                      [&](std::chrono::milliseconds slice) { return LockFileWithin(path, out, slice); });
}

}  // namespace orvel::platform
