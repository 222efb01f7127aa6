/*
 * Moves, copies, links, deletes and publishes spool files, and holds the lock that marks a file as
 * owned. New content goes through an AtomicFile under the delivery prefix and gets its real name
 * only at Commit, after every write succeeded. OwnerLock ties ownership to an open descriptor, so
 * releasing is closing, and PublishDataLocked can hand the writer's lock on without a gap. Opening
 * a copy's source, moving and deleting share one retry pattern: Transient picks the errors worth
 * another try, and Stopping ends the loop.
 */
#include "delivery/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

void SleepMs() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

bool PathExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

namespace {

// Covers interrupted calls, busy files and shortages of descriptors or memory, which may pass once
// other work finishes. Any other error ends a retry loop at once.
bool Transient(int error) {
  return error == EINTR || error == EAGAIN || error == EBUSY || error == ETXTBSY || error == EMFILE ||
         error == ENFILE || error == ENOMEM;
}

// An open file description lock belongs to this open, not to the process, so two workers of one
// process exclude each other too. The kernel requires l_pid to be 0, which the empty initializer
// provides, and a write lock needs a descriptor open for writing.
bool LockFd(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

platform::UniqueFd OpenSourceWait(const fs::path& source) {
  while (true) {
    platform::UniqueFd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.valid() || !Transient(errno) || Stopping()) return fd;
    SleepMs();
  }
}

}  // namespace

OwnerLock::Result OwnerLock::TryLock(const fs::path& path) {
  Release();
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return errno == ENOENT ? Result::kGone : Result::kBusy;
  if (!LockFd(fd.get())) return Result::kBusy;
  // The name may have been deleted or replaced between open and lock.
  struct stat by_fd {
  }, by_name{};
  // Device and inode must both match; otherwise the lock sits on a file that `path` no longer
  // names, and holding it would protect nothing.
  if (::fstat(fd.get(), &by_fd) != 0 || ::stat(path.c_str(), &by_name) != 0 ||
      by_fd.st_ino != by_name.st_ino || by_fd.st_dev != by_name.st_dev) {
    return Result::kGone;
  }
  fd_ = std::move(fd);
  return Result::kAcquired;
}

OwnerLock::Result OwnerLock::Claim(const fs::path& envelope, const fs::path& claim) {
  Release();
  platform::UniqueFd fd(::open(envelope.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return errno == ENOENT ? Result::kGone : Result::kBusy;
  if (!platform::RenameNoReplace(envelope, claim)) {
    const int error = errno;
    errno = error;
    return error == ENOENT ? Result::kGone : Result::kBusy;
  }
  // A file just renamed to its claim name, under the claim lock: nobody
  // else holds it, and no other file can have taken its name.
  if (!LockFd(fd.get())) return Result::kBusy;
  fd_ = std::move(fd);
  return Result::kAcquired;
}

void OwnerLock::Adopt(int fd) { fd_.Reset(fd); }

void OwnerLock::Release() { fd_.Close(); }

// The probe's own lock, if it gets one, is dropped on return, so the answer holds only for that
// moment. An open failure other than ENOENT also comes back as kBusy and counts as owned.
bool IsOwnedByOther(const fs::path& path) {
  OwnerLock probe;
  return probe.TryLock(path) == OwnerLock::Result::kBusy;
}

bool PublishData(const fs::path& target, std::string_view data, bool overwrite) {
  platform::AtomicFile temp;
  if (!temp.Open(target, 0666, kDeliveryTempPrefix)) return false;
  if (!temp.Write(data)) return false;
  return temp.Commit(overwrite);
}

bool PublishDataLocked(const fs::path& target, std::string_view data, bool overwrite, OwnerLock& hold) {
  platform::AtomicFile temp;
  if (!temp.Open(target, 0666, kDeliveryTempPrefix)) return false;
  if (!temp.Write(data)) return false;
  // The writer's lock goes on to `hold` with the published file.
  int locked = -1;
  const bool ok = temp.Commit(overwrite, &locked);
  // Decided by the descriptor, not by `ok`, so that a descriptor handed back has an owner that
  // closes it.
  if (locked >= 0) hold.Adopt(locked);
  return ok;
}

int X_CopyFile(const fs::path& source, const fs::path& target, bool keep) {
  std::error_code ec;
  if (keep && fs::exists(target, ec)) return 1;
  const platform::UniqueFd in = OpenSourceWait(source);
  if (!in.valid()) return 0;
  struct stat st {};
  ::fstat(in.get(), &st);
  platform::AtomicFile temp;
  if (!temp.Open(target, 0666, kDeliveryTempPrefix)) return 0;
  char buffer[32768];
  bool ok = true;
  while (true) {
    ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!temp.Write(buffer, static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  if (!ok) return 0;
  // Set after the last write, since writing would move the modification time again, and before
  // Commit, so the target never appears with the wrong times.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(temp.fd(), times);
  if (temp.Commit(!keep)) return 1;
  // Another worker may have created the target after the check at the top; with `keep` that is the
  // same success as finding it there at the start.
  return (keep && errno == EEXIST) ? 1 : 0;
}

bool LinkOrCopy(const fs::path& source, const fs::path& target) {
  if (::link(source.c_str(), target.c_str()) == 0) {
    platform::SyncFolder(target.parent_path());
    return true;
  }
  // An existing name counts as published, without comparing contents. ENOENT means there is
  // nothing to link or no folder to link into, so copying is not tried; other errors, such as
  // EXDEV across file systems, fall through to the copy.
  if (errno == EEXIST) return true;
  if (errno == ENOENT) return false;
  return X_CopyFile(source, target, true) == 1;
}

int X_MoveFile(const fs::path& source, const fs::path& target) {
  while (true) {
    if (platform::RenameNoReplace(source, target)) {
      // The target folder is synced before the source folder, so the new name is on disk before
      // the removal of the old one is forced there.
      platform::SyncFolder(target.parent_path());
      if (source.parent_path() != target.parent_path()) {
        platform::SyncFolder(source.parent_path());
      }
      SenderTrace(":X_MoveFile(%s, %s) Success.\n", source.c_str(), target.c_str());
      return 0;
    }
    // Saved at once, because the traces below may change errno before the retry test needs it.
    int error = errno;
    int status = error == ENOENT ? kErrorFileNotFound : error == EEXIST ? kErrorAlreadyExists : error;
    VerboseTrace("Failed - MoveFile(%s, %s) Failed. Status = %d\n", source.c_str(), target.c_str(), status);
    SenderTrace(":X_MoveFile(%s, %s) Failed. Status = %d\n", source.c_str(), target.c_str(), status);
    if (!Transient(error) || Stopping()) return status;
    SleepMs();
  }
}

bool DeleteFileWait(const fs::path& path) {
  while (true) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    if (!Transient(errno) || Stopping()) return false;
    SleepMs();
  }
}

// With "<" and ">" as the sets, "a<b>c" has start 1 and end 3 and becomes "b"; "b>c" is cut to
// "b", and "a<b" gives "b" as nothing closes it. Text holding neither stays as it is.
void ExtractBetween(std::string& text, std::string_view open, std::string_view close) {
  const std::size_t start = text.find_first_of(open);
  if (start != std::string::npos) {
    const std::size_t end = text.find_first_of(close, start + 1);
    text = text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    return;
  }
  const std::size_t end = text.find_first_of(close);
  if (end != std::string::npos) text.resize(end);
}

bool IsDeliveryTemp(std::string_view name) { return name.starts_with(kDeliveryTempPrefix); }

void RemoveDeadTemporaries(const fs::path& folder) {
  platform::RemoveAbandonedTemporaries(folder, kDeliveryTempPrefix);
}

bool FileExistsNoCase(const std::string& folder, const std::string& name) {
  return platform::FindEntryNoCase(folder, name, platform::EntryKind::kFiles).has_value();
}

std::string SpelledPath(const std::string& folder, const std::string& name) {
  return platform::PathNoCase(folder, name).string();
}

}  // namespace orvel::delivery
