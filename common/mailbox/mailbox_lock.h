// The lock of a mailbox folder: the file "$LockFile" in the folder, shared by
// the POP3 server (the mailbox root, or INBOX in shared mode) and the IMAP4
// server (its root and folder locks), across processes and machines.
//
// The holder keeps the file open with an exclusive lock on it (an OFD lock,
// which NFS honours), so a lock file whose holder died is free again at
// once. A lock whose holder is alive but has not touched it for longer than
// the service's limit is stale: its file is deleted and a new one is made.
// The age is the file's modification time, which the holder renews
// (Refresh) while it works, so an active session's lock never turns stale.
// Releasing deletes the file only while it is still this holder's file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/lock/file_lock.h"

namespace orvel::common {

inline constexpr std::string_view kMailboxLockName = "$LockFile";

class MailboxLock {
 public:
  using Trace = std::function<void(std::string_view)>;

  MailboxLock() = default;
  ~MailboxLock() { Release(); }
  MailboxLock(const MailboxLock&) = delete;
  MailboxLock& operator=(const MailboxLock&) = delete;

  // One attempt to take the lock of `folder` (which must exist). A lock file
  // older than `stale_seconds` (0: older than a second) is deleted first
  // ("Locked TimeOut. UnLockMailDirectory = [%s]", "Delete locked file"),
  // a younger one is reported ("Locked Now. UnLockMailDirectory = [%s]").
  // true when this object now holds the lock.
  bool TryTake(const std::filesystem::path& folder, std::uint32_t stale_seconds, const Trace& trace = {});
  // The same, telling a lock that another session holds (kBusy) from a
  // lock file that cannot be made at all (kError: the folder cannot be
  // written), which no waiting will change.
  platform::LockResult Take(const std::filesystem::path& folder, std::uint32_t stale_seconds,
                            const Trace& trace = {});

  // Renews the held lock's time. When the lock file is no longer ours (it
  // was taken as stale by another session), tries once to take it again.
  // Nothing happens when no lock is held. true while the lock is held.
  bool Refresh(std::uint32_t stale_seconds, const Trace& trace = {});

  // Deletes the lock file when it is still ours, and lets go.
  void Release();

  [[nodiscard]] bool held() const { return lock_.held(); }
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

  // The age test: true when a file last modified at `mtime` (seconds) is
  // stale at `now`.
  static bool IsStale(std::int64_t mtime, std::int64_t now, std::uint32_t stale_seconds);

 private:
  [[nodiscard]] bool StillOurs() const;

  platform::FileLock lock_;
  std::filesystem::path folder_;
};

}  // namespace orvel::common
