#include "platform/files/unnamed_file.h"

#include <fcntl.h>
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
