/*
 * Guards a mailbox folder with a lock file whose modification time shows that the holder is still
 * active. Take removes a file that has grown too old and then tries for the lock; Refresh must be
 * called within the stale time to renew it. Since another process may remove an old file, Refresh
 * and Release first ask StillOurs.
 */
#include "common/mailbox/mailbox_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "platform/files/folder_lookup.h"

namespace orvel::common {
namespace fs = std::filesystem;

namespace {

void Say(const MailboxLock::Trace& trace, const std::string& text) {
  if (trace) trace(text);
}

}  // namespace

bool MailboxLock::IsStale(std::int64_t mtime, std::int64_t now, std::uint32_t stale_seconds) {
  // The limit itself is still fresh: with mtime 1000 and 60 seconds, 1060 is not stale and 1061
  // is.
  return now > mtime + static_cast<std::int64_t>(stale_seconds);
}

bool MailboxLock::TryTake(const fs::path& folder, std::uint32_t stale_seconds, const Trace& trace) {
  return Take(folder, stale_seconds, trace) == platform::LockResult::kAcquired;
}

platform::LockResult MailboxLock::Take(const fs::path& folder, std::uint32_t stale_seconds,
                                       const Trace& trace) {
  // One object holds one lock, so the old one goes even if the new attempt fails.
  Release();
  const fs::path path = platform::PathNoCase(folder, kMailboxLockName);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (IsStale(st.st_mtim.tv_sec, std::time(nullptr), stale_seconds)) {
      Say(trace, "Locked TimeOut. UnLockMailDirectory = [" + path.string() + "]");
      Say(trace, "Delete locked file");
      ::unlink(path.c_str());
    } else {
      Say(trace, "Locked Now. UnLockMailDirectory = [" + path.string() + "]");
    }
  }
  const platform::LockResult result = platform::TryLockFile(path, lock_);
  if (result != platform::LockResult::kAcquired) return result;
  folder_ = folder;
  // The time of taking counts as the first access.
  ::futimens(lock_.fd(), nullptr);
  return result;
}

bool MailboxLock::StillOurs() const {
  if (!lock_.held()) return false;
  struct stat held {
  }, named{};
  // After a removal and new creation, the path names another inode than our descriptor.
  return ::fstat(lock_.fd(), &held) == 0 && ::stat(lock_.path().c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool MailboxLock::Refresh(std::uint32_t stale_seconds, const Trace& trace) {
  if (!lock_.held()) return false;
  if (StillOurs()) {
    ::futimens(lock_.fd(), nullptr);
    return true;
  }
  const fs::path folder = folder_;
  lock_.Release();
  return TryTake(folder, stale_seconds, trace);
}

void MailboxLock::Release() {
  if (!lock_.held()) return;
  if (StillOurs()) {
    lock_.DeleteAndRelease();
  } else {
    lock_.Release();
  }
}

}  // namespace orvel::common
