// The lock a command holds on a folder for as long as it works on it.
//
// Inside the process, readers (FETCH with PEEK, SEARCH, SELECT and STATUS
// that change nothing, the source of COPY) share a folder; a writer (STORE,
// EXPUNGE, APPEND and COPY into it, FETCH that marks messages seen, the
// merge of the POP3 drop, the recovery after a start) has it alone, and
// readers that come after a waiting writer queue behind it. A writer also
// holds the folder's "$LockFile", which keeps other programs (the POP3
// server in shared mode) out while it renames and removes files; it takes
// that file before it queues, so that the readers of this process go on
// while another program keeps the folder; readers
// need no file: every message file they read was complete when it got its
// name, and a message renamed or removed under them is looked up again or
// passed over.
//
// Every holder of this process keeps the folder for one command at most,
// so a command waits for the others without a time limit: a client sees a
// slower answer, never a refusal for what is only a wait. The wait ends
// early only when the client is gone (nothing is left to answer), and a
// writer gives up on a "$LockFile" that another program keeps for longer
// than LockTimeout seconds.
#pragma once

#include <memory>
#include <string>

#include "common/mailbox/mailbox_lock.h"

namespace orvel::imap4 {

struct ClientContext;

enum class FolderAccess { kRead, kWrite };

enum class FolderLockResult {
  kHeld,
  kClientGone,  // the client left while the command waited
  kInUse,       // another program kept the folder's lock file
};

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock() { Release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes `folder` for `access`; `ctx` (may be nullptr) is the session
  // whose client ending the wait ends it. A folder that does not exist is
  // held without a lock file.
  FolderLockResult Take(const std::string& folder, FolderAccess access, const ClientContext* ctx);

  // A writer renews its lock file's time while it works (a lock file that
  // is not renewed turns stale for other programs). false when the lock
  // file was lost.
  bool Refresh();

  void Release();

  [[nodiscard]] bool held() const { return gate_ != nullptr; }
  [[nodiscard]] FolderAccess access() const { return access_; }

  struct Gate;

 private:
  std::shared_ptr<Gate> gate_;
  std::string key_;
  FolderAccess access_ = FolderAccess::kRead;
  common::MailboxLock file_;
};

}  // namespace orvel::imap4
