#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <string_view>

#include "platform/files/fd_write.h"

namespace orvel::platform {
namespace fs = std::filesystem;

namespace {

// Random letters for temporary names; getrandom never blocks once the
// kernel's pool is ready, and a short read only weakens nothing: we retry
// the name on a collision anyway.
std::string RandomSuffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[12] = {};
  ssize_t got = 0;
  while (got < static_cast<ssize_t>(sizeof bytes)) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += n;
  }
  std::string out;
  for (unsigned char b : bytes) out.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
  return out;
}

// The writer's lock on a temporary: an open-file-description lock, which
// the kernel drops when the writer dies (also on an NFS spool).
bool LockDescriptor(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

fs::path FolderOf(const fs::path& target) {
  fs::path folder = target.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

int CreateExclusiveFile(const std::function<fs::path()>& next_name, int tries, fs::path& created,
                        mode_t mode) {
  for (int attempt = 0; attempt < tries; ++attempt) {
    fs::path candidate = next_name();
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      created = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  errno = EEXIST;
  return -1;
}

int CreateExclusiveTemp(const fs::path& folder, fs::path& temp_path, std::string_view prefix, mode_t mode) {
  return CreateExclusiveFile([&] { return folder / (std::string(prefix) + RandomSuffix()); }, 100, temp_path,
                             mode);
}

bool SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot
  ::close(fd);
  return ok;
}

bool SyncFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The data and the size; times need not reach the disk first.
  const bool ok = ::fdatasync(fd) == 0;
  ::close(fd);
  return ok;
}

bool RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // The file system lacks RENAME_NOREPLACE: link(2) also refuses an
  // existing target; the source name goes only once the target exists.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

AtomicFile::~AtomicFile() { Abort(); }

bool AtomicFile::Open(const fs::path& target, mode_t mode, std::string_view temp_prefix) {
  Abort();
  failed_ = false;
  target_ = target;
  fd_ = CreateExclusiveTemp(FolderOf(target), temp_, temp_prefix, mode);
  if (fd_ >= 0) LockDescriptor(fd_);
  return fd_ >= 0;
}

bool AtomicFile::Write(std::string_view data) { return Write(data.data(), data.size()); }

bool AtomicFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0 || failed_) return false;
  if (!WriteAll(fd_, std::string_view(static_cast<const char*>(data), size))) failed_ = true;
  return !failed_;
}

bool AtomicFile::SetModifiedTime(std::time_t seconds) {
  if (fd_ < 0) return false;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  return ::futimens(fd_, times) == 0;
}

bool AtomicFile::Commit(bool overwrite, int* keep_locked, Flush flush) {
  if (keep_locked != nullptr) *keep_locked = -1;
  if (fd_ < 0) return false;
  // fsync reports every write error; the rename happens while the file is
  // still open, so the writer's lock covers the temporary until it has its
  // final name.
  bool ok = !failed_ && (flush == Flush::kByCaller || ::fsync(fd_) == 0);
  if (ok) {
    ok = overwrite ? ::rename(temp_.c_str(), target_.c_str()) == 0 : RenameNoReplace(temp_, target_);
  }
  const int saved = errno;
  if (ok && keep_locked != nullptr) {
    *keep_locked = fd_;
  } else {
    ::close(fd_);
  }
  fd_ = -1;
  if (!ok) {
    ::unlink(temp_.c_str());
    temp_.clear();
    errno = saved;
    return false;
  }
  temp_.clear();
  return flush == Flush::kByCaller || SyncFolder(FolderOf(target_));
}

void AtomicFile::Abort() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

namespace {

// Opens `path` and takes its writer's lock; -1 while someone holds it, or
// when the name went to another file between open and lock.
int LockAbandoned(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  bool free = LockDescriptor(fd);
  if (free) {
    struct stat by_fd {
    }, by_name{};
    free = ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_name) == 0 &&
           by_fd.st_ino == by_name.st_ino && by_fd.st_dev == by_name.st_dev;
  }
  if (!free) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool TakeOverAbandoned(const fs::path& path) {
  const int fd = LockAbandoned(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool RemoveIfAbandoned(const fs::path& path) {
  const int fd = LockAbandoned(path);
  if (fd < 0) return false;
  // Deleted while the lock is held: nobody can take it up in between.
  const bool removed = ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

int RemoveAbandonedTemporaries(const fs::path& folder, std::string_view prefix) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(prefix)) continue;
    if (RemoveIfAbandoned(it->path())) ++removed;
  }
  return removed;
}

bool CopyFileNoReplace(const fs::path& from, const fs::path& to, bool keep_modified_time) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  AtomicFile out;
  bool ok = out.Open(to);
  std::string chunk(std::size_t{64} * 1024, '\0');
  while (ok) {
    const ssize_t n = ::read(in, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = out.Write(chunk.data(), static_cast<std::size_t>(n));
  }
  struct stat st {};
  if (ok && keep_modified_time) {
    ok = ::fstat(in, &st) == 0;
    if (ok) {
      const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
      ok = ::futimens(out.fd(), times) == 0;
    }
  }
  const int saved = errno;
  ::close(in);
  errno = saved;
  return ok && out.Commit(false);
}

bool PublishFile(const fs::path& target, std::string_view data, bool overwrite, mode_t mode, Flush flush) {
  AtomicFile file;
  return file.Open(target, mode) && file.Write(data) && file.Commit(overwrite, nullptr, flush);
}

}  // namespace orvel::platform
