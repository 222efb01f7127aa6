// Lock files: a named file that at most one holder has locked at a time.
//
// A lock is taken by opening (or creating) the file and setting a
// non-blocking exclusive open-file-description lock (fcntl F_OFD_SETLK) on
// it. Such locks conflict between every two opens of the file: other
// processes, other machines on an NFS spool, and other threads of this
// process alike, because each TryLockFile opens the file anew. The kernel
// drops the lock when the holder's descriptor is closed or the holder dies,
// so a crash never leaves a lock that blocks for ever.
//
// The file itself stays on disk when the lock is released. Only the holder
// may delete it (DeleteAndRelease); a waiter that wins the lock on a file
// that was deleted meanwhile notices and tries again on the new file.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/files/change_watch.h"
#include "platform/files/unique_fd.h"

namespace orvel::platform {

enum class LockResult {
  kAcquired,  // the lock is held
  kBusy,      // another holder has it (or a wait ended by stop/time-out)
  kError,     // the file cannot be opened or locked (missing folder, rights)
};

// A held lock; releases on destruction. Move-only.
class FileLock {
 public:
  FileLock() = default;

  [[nodiscard]] bool held() const { return fd_.valid(); }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] int fd() const { return fd_.get(); }  // the open lock file (read/write)

  // Closes the lock file; the file stays. Harmless when nothing is held.
  void Release();
  // Deletes the lock file while still holding it, then releases. Returns
  // false when the file could not be removed (the lock is released anyway).
  bool DeleteAndRelease();

 private:
  friend LockResult LockFileWithin(const std::filesystem::path&, FileLock&, std::chrono::milliseconds);
  UniqueFd fd_;
  std::filesystem::path path_;
};

// Opens or creates `path` and tries once to lock it exclusively. On
// kAcquired `out` holds the lock (a lock already in `out` is released first).
LockResult TryLockFile(const std::filesystem::path& path, FileLock& out);

// The same, waiting in the kernel for at most `slice` while another holder
// has the lock: the waiter gets it the moment the holder lets go. kBusy
// when the slice ended first. The wait is ended by a timer signal to the
// calling thread (a real-time signal, SIGRTMIN + 4, whose handler does
// nothing).
LockResult LockFileWithin(const std::filesystem::path& path, FileLock& out, std::chrono::milliseconds slice);

// How LockFileWait retries.
struct LockWait {
  // The wait ends (kBusy) as soon as *stop is true ...
  const std::atomic<bool>* stop = nullptr;
  // ... or this returns true (checked before every try) ...
  std::function<bool()> should_stop;
  // ... or this much time has passed (none: no time limit).
  std::optional<std::chrono::milliseconds> timeout;
  // The longest wait for the lock between two checks of the conditions
  // above; the wait itself ends as soon as the holder lets go.
  std::chrono::milliseconds interval{50};
};

// Waits for the lock (LockFileWithin, slices of `wait.interval`) until it
// is taken, or a stop condition or the time-out ends the wait with kBusy.
// An error other than a busy lock (kError) ends the wait at once, so a
// missing folder never makes a caller wait for ever.
LockResult LockFileWait(const std::filesystem::path& path, FileLock& out, const LockWait& wait = {});

// The same wait for the exclusive lock of a file the caller opened itself
// (for one that must not be reached through a link, say): kAcquired once
// the lock is set on `fd`; it is dropped when the caller closes `fd`.
LockResult LockOpenFileWait(int fd, const LockWait& wait = {});

// Lock files that a process takes again and again (the delivery agent's
// exclusive folder: rcp.lck at every claim of an envelope). The file stays
// open in the process between holds, so taking it costs the lock on the
// kept descriptor and no open. The process's threads keep out of each
// other's way through a mutex per file (the lock of one open file does not
// set one thread of its process against another); other processes, and
// holders through FileLock, through the kernel's lock as with FileLock.
// While the file's name leads to the kept descriptor (a change mark of its
// name holds) it is neither opened nor looked up again; a file deleted or
// replaced under its name is opened anew. Such files are never deleted by
// their holders.
class KeptLock {
 public:
  KeptLock() = default;
  ~KeptLock() { Release(); }
  KeptLock(KeptLock&& other) noexcept;
  KeptLock& operator=(KeptLock&& other) noexcept;
  KeptLock(const KeptLock&) = delete;
  KeptLock& operator=(const KeptLock&) = delete;

  [[nodiscard]] bool held() const { return slot_ != nullptr; }
  // Lets the lock go; the file stays open for the next hold.
  void Release();

  struct Slot;  // the kept file of one path

 private:
  friend LockResult LockFileWithin(const std::filesystem::path&, KeptLock&, std::chrono::milliseconds);
  Slot* slot_ = nullptr;
};

// As the FileLock forms above, for a kept lock file.
LockResult TryLockFile(const std::filesystem::path& path, KeptLock& out);
LockResult LockFileWithin(const std::filesystem::path& path, KeptLock& out, std::chrono::milliseconds slice);
LockResult LockFileWait(const std::filesystem::path& path, KeptLock& out, const LockWait& wait = {});

}  // namespace orvel::platform
