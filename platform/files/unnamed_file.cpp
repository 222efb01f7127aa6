#include "platform/files/unnamed_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace orvel::platform {

namespace {

// An unnamed file is linked through its /proc entry (linkat with
// AT_EMPTY_PATH needs a capability a service may not have).
bool ProcFdUsable() {
  static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
  return usable;
}

}  // namespace

bool UnnamedFile::Create(const std::filesystem::path& folder, mode_t mode) {
  if (ProcFdUsable()) {
    unnamed_.Reset(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (unnamed_.valid()) return true;
    // Any other failure (a full disk, no rights) would fail a named file too.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
  // The temporary's name is replaced by the target's at Publish.
  return temporary_.Open(folder / ".", mode);
}

UnnamedFile::~UnnamedFile() {
  if (named_.valid()) {
    named_.Close();
    ::unlinkat(named_dir_, named_temp_.c_str(), 0);
  }
}

bool UnnamedFile::CreateAt(int dir, mode_t mode) {
  if (ProcFdUsable()) {
    unnamed_.Reset(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (unnamed_.valid()) return true;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[12];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
    std::string name(kTempPrefix);
    for (const unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    named_.Reset(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (named_.valid()) {
      named_dir_ = dir;
      named_temp_ = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool UnnamedFile::PublishAt(int dir, const std::string& name) {
  if (!unnamed_.valid() && !named_.valid()) return false;
  if (::fsync(fd()) != 0) return false;
  if (unnamed_.valid()) {
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed_.get());
    return ::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  // The stand-in: renamed without replacing (renameat2, or a link and the
  // temporary's removal where the file system lacks it).
  bool placed = ::renameat2(dir, named_temp_.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0;
  if (!placed && (errno == EINVAL || errno == ENOSYS)) {
    placed = ::linkat(dir, named_temp_.c_str(), dir, name.c_str(), 0) == 0;
    if (placed) ::unlinkat(dir, named_temp_.c_str(), 0);
  }
  if (placed) {
    named_.Close();
    named_temp_.clear();
  }
  return placed;
}

bool UnnamedFile::Publish(const std::filesystem::path& target) {
  if (!unnamed_.valid()) {
    temporary_.SetTarget(target);
    return temporary_.Commit(/*overwrite=*/false);
  }
  if (::fsync(unnamed_.get()) != 0) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(unnamed_.get());
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace orvel::platform
