#include "delivery/exclusive_locks.h"

#include <chrono>

#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"

namespace orvel::delivery {

namespace {

constexpr const char* kBlankTag = "[           ]";

// How long one further attempt waits in the kernel for the holder to let
// go: the lock is taken the moment it is free. A counted wait keeps the
// millisecond per attempt, so GetRCPWait still counts about milliseconds;
// a wait without limit checks the stop flag between longer slices.
std::chrono::milliseconds AttemptSlice(DWORD limit) { return std::chrono::milliseconds(limit != 0 ? 1 : 50); }

template <class Lock>
int ScrambleBeginOn(Lock& lock, const std::string& path, bool single) {
  SenderTrace("%s ScrambleBegin(%s) start.\n", kBlankTag, path.c_str());
  const DWORD limit = Settings().get_rcp_wait;
  platform::LockResult r = platform::TryLockFile(path, lock);
  for (DWORD attempt = 0;; ++attempt) {
    if (r == platform::LockResult::kAcquired) {
      SenderTrace("%s ScrambleBegin(%s) Success.\n", kBlankTag, path.c_str());
      return 1;
    }
    if (r == platform::LockResult::kError) return 0;
    if (single || Stopping()) return 0;
    if (limit != 0 && attempt >= limit) return 0;
    SenderTrace("%s ScrambleBegin(%s) wait.\n", kBlankTag, path.c_str());
    r = platform::LockFileWithin(path, lock, AttemptSlice(limit));
  }
}

}  // namespace

int ScrambleBegin(platform::FileLock& lock, const std::string& path, bool single) {
  return ScrambleBeginOn(lock, path, single);
}

int ScrambleBegin(platform::KeptLock& lock, const std::string& path, bool single) {
  return ScrambleBeginOn(lock, path, single);
}

int ScrambleRCP(platform::KeptLock& lock) {
  const std::string path = ExclusivePath(kRcpLock);
  const DWORD limit = Settings().get_rcp_wait;
  platform::LockResult r = platform::TryLockFile(path, lock);
  for (DWORD attempt = 0;; ++attempt) {
    if (r == platform::LockResult::kAcquired) {
      SenderTrace("%s ScrambleRCP() Success. / thread (%d).\n", kBlankTag, Agent().run_threads.load());
      return 1;
    }
    if (r == platform::LockResult::kError || Stopping()) return 0;
    if (limit != 0 && attempt >= limit) return 0;
    VerboseTrace("%s ScrambleRCP() / thread (%d).\n", kBlankTag, Agent().run_threads.load());
    SenderTrace("%s ScrambleRCP() / thread (%d).\n", kBlankTag, Agent().run_threads.load());
    r = platform::LockFileWithin(path, lock, AttemptSlice(limit));
  }
}

int TakeLockUntilStop(platform::FileLock& lock, std::string_view name) {
  platform::LockWait wait;
  wait.stop = StopFlag();
  const std::string path = ExclusivePath(name);
  // Once stopping, a single attempt (the stop recovery).
  if (Stopping()) return platform::TryLockFile(path, lock) == platform::LockResult::kAcquired;
  return platform::LockFileWait(path, lock, wait) == platform::LockResult::kAcquired;
}

bool LockRetryUnit(platform::FileLock& lock, std::string_view unit, bool wait) {
  const std::string path = ExclusivePath("unit-" + std::string(unit) + ".lck");
  if (!wait || Stopping()) {
    return platform::TryLockFile(path, lock) == platform::LockResult::kAcquired;
  }
  platform::LockWait w;
  w.stop = StopFlag();
  return platform::LockFileWait(path, lock, w) == platform::LockResult::kAcquired;
}

void UnlockRetryUnit(platform::FileLock& lock) {
  if (lock.held()) lock.DeleteAndRelease();
}

}  // namespace orvel::delivery
