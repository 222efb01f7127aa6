#include "platform/lock/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <thread>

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

}  // namespace orvel::platform
