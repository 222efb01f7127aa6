#include "receiver/queue_handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "common/service/service_state.h"
#include "common/spool/spool_names.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_flush.h"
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

// The queue's "$LockFile": present while any hand-off of any receiver on
// the spool runs. A process holds it open with a shared lock while at
// least one of its hand-offs runs (its threads share the one open file, so
// hand-offs that overlap open it once), and lets it go when its last one
// ends; the last holder of all (the one that can turn its lock into an
// exclusive one) removes the file, as does a start-up that finds it with no
// holder left after a crash.
class QueueLockHolder {
 public:
  void Enter(const fs::path& path, const std::atomic<bool>* stop) {
    std::lock_guard<std::mutex> hold(mu_);
    Held& h = held_[path.native()];
    if (h.users++ > 0 && h.fd.valid()) return;
    for (;;) {
      h.fd.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
      if (h.fd.valid()) {
        if (LockShared(path, h.fd.get())) break;
        // The last one out is removing this file: open it anew.
        h.fd.Close();
      } else if (!Transient(errno)) {
        break;
      }
      if (Stopping(stop)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void Leave(const fs::path& path) {
    std::lock_guard<std::mutex> hold(mu_);
    auto it = held_.find(path.native());
    if (it == held_.end() || --it->second.users > 0) return;
    Held& h = it->second;
    if (h.fd.valid()) {
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      if (::fcntl(h.fd.get(), F_OFD_SETLK, &fl) == 0) ::unlink(path.c_str());
    }
    held_.erase(it);
  }

 private:
  // The shared lock, on the file that still has the name.
  static bool LockShared(const fs::path& path, int fd) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) return false;
    struct stat by_fd {
    }, by_name{};
    return ::fstat(fd, &by_fd) == 0 && ::stat(path.c_str(), &by_name) == 0 &&
           by_fd.st_ino == by_name.st_ino && by_fd.st_dev == by_name.st_dev;
  }

  struct Held {
    int users = 0;
    platform::UniqueFd fd;
  };
  std::mutex mu_;
  std::unordered_map<std::string, Held> held_;  // by path
};

QueueLockHolder& LockHolder() {
  static auto* holder = new QueueLockHolder();  // hand-offs may run until exit
  return *holder;
}

class QueueLockFile {
 public:
  QueueLockFile(const fs::path& path, const std::atomic<bool>* stop) : path_(path) {
    LockHolder().Enter(path_, stop);
  }
  ~QueueLockFile() { LockHolder().Leave(path_); }
  QueueLockFile(const QueueLockFile&) = delete;
  QueueLockFile& operator=(const QueueLockFile&) = delete;

 private:
  fs::path path_;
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

  // Every work file's data on disk before any of them gets its queue name
  // (an unnamed message is flushed as it is linked in).
  for (const QueueEntry& entry : entries) {
    if (entry.message == nullptr && !platform::SyncFile(entry.temp_msg)) return HandoffResult::kFailed;
    const bool envelope_synced =
        entry.rcp_fd >= 0 ? ::fdatasync(entry.rcp_fd) == 0 : platform::SyncFile(entry.temp_rcp);
    if (!envelope_synced) return HandoffResult::kFailed;
  }

  // Messages first: none of them is visible to the delivery agent yet.
  std::vector<fs::path> queued_messages;
  bool ok = true;
  for (const QueueEntry& entry : entries) {
    const fs::path target = QueueMessagePath(config, entry);
    const bool placed = entry.message != nullptr
                            ? entry.message->Publish(target)
                            : MoveWorkFile(entry.temp_msg, target, config.move_retry, config.stop);
    if (!placed) {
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
  // One flush of the folder serves every session whose renames came
  // before it began.
  if (!platform::SharedFolderFlush(config.queue_folder).Flush()) ok = false;
  if (!ok) return HandoffResult::kFailed;
  // The temp messages whose copies were linked in are no longer needed.
  for (const QueueEntry& entry : entries) {
    if (entry.message != nullptr) RemoveQuietly(entry.temp_msg);
  }
  return HandoffResult::kQueued;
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
