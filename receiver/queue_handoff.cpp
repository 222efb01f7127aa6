#include "receiver/queue_handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "common/service_state.h"
#include "common/spool_names.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/files/unique_fd.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;

bool Stopping(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

// Failures that may pass when tried again a moment later; any other one
// (a missing or unwritable folder, a full disk) fails at once.
bool Transient(int error) {
  return error == EINTR || error == EAGAIN || error == EBUSY || error == ETXTBSY || error == ENFILE ||
         error == EMFILE;
}

// A copy into `to` (never replacing it) for work files on another file
// system than the queue: written under a temporary, flushed, then renamed.
bool CopyNoReplace(const fs::path& from, const fs::path& to) {
  const platform::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return false;
  platform::AtomicFile out;
  bool ok = out.Open(to);
  char buffer[65536];
  while (ok) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    ok = out.Write(buffer, static_cast<std::size_t>(got));
  }
  if (!ok) return false;
  return out.Commit(/*overwrite=*/false);
}

// The queue's "$LockFile": created at the start of each hand-off and kept
// open with a shared lock, which every hand-off of every receiver on the
// spool holds at once. The last hand-off out (the one that can turn its
// lock into an exclusive one) removes the file; so does a start-up that
// finds it with no holder left after a crash.
class QueueLockFile {
 public:
  QueueLockFile(const fs::path& path, const std::atomic<bool>* stop) : path_(path) {
    for (;;) {
      fd_.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
      if (fd_.valid()) {
        if (LockShared()) break;
        // The last one out is removing this file: open it anew.
        fd_.Close();
      } else if (!Transient(errno)) {
        break;
      }
      if (Stopping(stop)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~QueueLockFile() {
    if (!fd_.valid()) return;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd_.get(), F_OFD_SETLK, &fl) == 0) ::unlink(path_.c_str());
  }
  QueueLockFile(const QueueLockFile&) = delete;
  QueueLockFile& operator=(const QueueLockFile&) = delete;

 private:
  // The shared lock, on the file that still has the name.
  bool LockShared() {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd_.get(), F_OFD_SETLK, &fl) != 0) return false;
    struct stat by_fd {
    }, by_name{};
    return ::fstat(fd_.get(), &by_fd) == 0 && ::stat(path_.c_str(), &by_name) == 0 &&
           by_fd.st_ino == by_name.st_ino && by_fd.st_dev == by_name.st_dev;
  }
  fs::path path_;
  platform::UniqueFd fd_;
};

void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

bool MoveWorkFile(const fs::path& from, const fs::path& to, int tries, const std::atomic<bool>* stop) {
  for (int attempt = 0;; ++attempt) {
    if (platform::RenameNoReplace(from, to)) return true;
    const int error = errno;
    if (error == EXDEV) {
      if (CopyNoReplace(from, to)) {
        std::error_code ec;
        fs::remove(from, ec);
        return true;
      }
      if (errno == EEXIST) return false;
    }
    if (!Transient(error)) return false;
    if ((tries > 0 && attempt + 1 >= tries) || Stopping(stop)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

fs::path QueueMessagePath(const HandoffConfig& config, const QueueEntry& entry) {
  return config.queue_folder / common::MessageFileName(entry.queue_name);
}

fs::path QueueEnvelopePath(const HandoffConfig& config, const QueueEntry& entry) {
  return config.queue_folder / common::EnvelopeFileName(entry.queue_name);
}

HandoffResult HandOffToQueue(const HandoffConfig& config, const std::vector<QueueEntry>& entries) {
  QueueLockFile lock_file(config.lock_file, config.stop);

  // Every work file's data on disk before any of them gets its queue name.
  for (const QueueEntry& entry : entries) {
    if (!platform::SyncFile(entry.temp_msg) || !platform::SyncFile(entry.temp_rcp)) {
      return HandoffResult::kFailed;
    }
  }

  // Messages first: none of them is visible to the delivery agent yet.
  std::vector<fs::path> queued_messages;
  bool ok = true;
  for (const QueueEntry& entry : entries) {
    const fs::path target = QueueMessagePath(config, entry);
    if (!MoveWorkFile(entry.temp_msg, target, config.move_retry, config.stop)) {
      ok = false;
      break;
    }
    queued_messages.push_back(target);
    platform::CrashPoint("handoff-after-message");
  }
  if (!ok) {
    // Messages without envelopes are never picked up: take them back out.
    for (const fs::path& path : queued_messages) RemoveQuietly(path);
    return HandoffResult::kFailed;
  }
  platform::CrashPoint("handoff-before-envelope");

  // Then the envelopes, each naming a message that already has its name.
  // The renames reach the disk in the order they were made (the file
  // system's journal), so one flush of the folder at the end makes the
  // whole hand-off durable, and a power loss before it leaves at most
  // messages without envelopes, which the delivery agent never picks up.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const QueueEntry& entry = entries[i];
    const fs::path target = QueueEnvelopePath(config, entry);
    if (!MoveWorkFile(entry.temp_rcp, target, config.move_retry, config.stop)) {
      ok = false;
      // This entry's message and the messages of the entries after it have
      // no envelope: they are removed. Entries before it stay queued.
      for (std::size_t k = i; k < queued_messages.size(); ++k) RemoveQuietly(queued_messages[k]);
      break;
    }
    platform::CrashPoint("handoff-after-envelope");
  }
  if (!platform::SyncFolder(config.queue_folder)) ok = false;
  return ok ? HandoffResult::kQueued : HandoffResult::kFailed;
}

HandoffConfig ReceiverHandoffConfig() {
  const ReceiverSettings& s = Settings();
  HandoffConfig config;
  config.queue_folder = s.queue_folder;
  config.lock_file = s.queue_lock_file;
  config.move_retry = static_cast<int>(s.movefile_retry);
  config.stop = &common::ServiceStopFlag();
  return config;
}

}  // namespace orvel::receiver
