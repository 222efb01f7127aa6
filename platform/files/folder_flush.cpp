#include "platform/files/folder_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace orvel::platform {

namespace fs = std::filesystem;

FolderFlush::FolderFlush(fs::path folder, SyncFn sync) : folder_(std::move(folder)), sync_(std::move(sync)) {}

bool FolderFlush::Flush() {
  std::unique_lock<std::mutex> hold(mu_);
  // The first flush to begin from now on: one running now may have begun
  // before the caller's entries were made.
  const std::uint64_t needed = started_ + 1;
  for (;;) {
    if (done_ >= needed) return last_ok_ >= needed;
    if (!running_) break;
    ended_.wait(hold);
  }
  running_ = true;
  const std::uint64_t flush = ++started_;
  hold.unlock();
  const bool ok = SyncNow();
  hold.lock();
  running_ = false;
  done_ = flush;
  if (ok) last_ok_ = flush;
  const bool served = last_ok_ >= needed;
  hold.unlock();
  // Woken after the lock is let go, so that the waiters do not wake only to
  // wait for it.
  ended_.notify_all();
  return served;
}

std::uint64_t FolderFlush::flushes() {
  std::lock_guard<std::mutex> hold(mu_);
  return done_;
}

bool FolderFlush::SyncNow() {
  if (!fd_.valid() || !mark_ || !MarkHolds(*mark_)) {
    fs::path name = folder_;
    while (name.has_parent_path() && !name.has_filename()) name = name.parent_path();
    // The mark first: a change after it is seen at the next flush.
    mark_ = MarkEntryLink(name.parent_path(), name.filename().native());
    fd_.Reset(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd_.valid()) return false;
  }
  if (sync_) return sync_(fd_.get());
  return ::fsync(fd_.get()) == 0 || errno == EINVAL;  // some file systems cannot
}

FolderFlush& SharedFolderFlush(const fs::path& folder) {
  static auto* mu = new std::mutex();
  static auto* flushes = new std::map<std::string, std::unique_ptr<FolderFlush>>();
  std::lock_guard<std::mutex> hold(*mu);
  std::unique_ptr<FolderFlush>& slot = (*flushes)[folder.native()];
  if (!slot) slot = std::make_unique<FolderFlush>(folder);
  return *slot;
}

}  // namespace orvel::platform
