#include "platform/lock/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvel::platform {
namespace fs = std::filesystem;

FileLock::~FileLock() { Release(); }

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

void FileLock::Release() {
  if (fd_ >= 0) {
    ::close(fd_);  // drops the lock
    fd_ = -1;
  }
}

bool FileLock::DeleteAndRelease() {
  if (fd_ < 0) return false;
  const bool ok = ::unlink(path_.c_str()) == 0;
  Release();
  return ok;
}

LockResult TryLockFile(const fs::path& path, FileLock& out) {
  out.Release();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return LockResult::kError;

  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    return (err == EAGAIN || err == EACCES) ? LockResult::kBusy : LockResult::kError;
  }

  // The previous holder may have deleted the file between our open and our
  // lock: then we hold a lock on a file nobody else can find, and a newcomer
  // would create and lock a fresh one. Only a lock on the file that the name
  // still names counts.
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    ::close(fd);
    return LockResult::kBusy;
  }
  out.fd_ = fd;
  out.path_ = path;
  return LockResult::kAcquired;
}

LockResult LockFileWait(const fs::path& path, FileLock& out, const LockWait& wait) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (;;) {
    if (wait.stop != nullptr && wait.stop->load()) return LockResult::kBusy;
    if (wait.should_stop && wait.should_stop()) return LockResult::kBusy;
    const LockResult r = TryLockFile(path, out);
    if (r != LockResult::kBusy) return r;
    if (wait.timeout && Clock::now() - start >= *wait.timeout) return LockResult::kBusy;
    std::this_thread::sleep_for(wait.interval);
  }
}

}  // namespace orvel::platform
