/*
 * Decides whether something read earlier may be used again. StampChecks::Add asks for a change
 * mark first and falls back to TakeStamp; Hold then tests the marks together and the stamps path
 * by path. The flag for a shared machine feeds OtherMachineMayChange, which keeps TakeStamp from
 * marking a stamp as fit to keep.
 */
#include "platform/files/file_stamp.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "platform/files/change_watch.h"
#include "platform/files/folder_name_cache.h"
#include "platform/files/unique_fd.h"

namespace orvel::platform {

bool IsNetworkFileSystem(int fd) {
  struct statfs sf {};
  // An unknown kind counts as network, which costs a fresh read but never trusts a stale one.
  if (::fstatfs(fd, &sf) != 0) return true;
  switch (static_cast<std::uint32_t>(sf.f_type)) {
    case 0x6969u:      // NFS
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x73757245u:  // Coda
    case 0x5346414Fu:  // AFS
    case 0x01021997u:  // 9P
    case 0x65735546u:  // FUSE
    case 0x00C36400u:  // Ceph
    case 0x01161970u:  // GFS2
    case 0x7461636Fu:  // OCFS2
      return true;
    default:
      return false;
  }
}

namespace {
std::atomic<bool> g_shared_with_other_machine{false};
}  // namespace

void SetSharedWithOtherMachine(bool shared) {
  // The exchange lets one of several concurrent callers do the dropping; setting it again drops
  // nothing.
  const bool was = g_shared_with_other_machine.exchange(shared);
  if (shared && !was) {
    DropChangeMarks();
    ForgetFolderNames();
  }
}

bool OtherMachineMayChange(int fd) { return g_shared_with_other_machine.load() || IsNetworkFileSystem(fd); }

TakenStamp TakeStamp(const std::filesystem::path& path) {
  TakenStamp taken;
  // Taken before the stat: a change time below it lies in an earlier tick.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  // O_PATH needs no read right on the file, and the descriptor ties the stat and the file system
  // check to one object.
  UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return taken;
  taken.exists = true;
  taken.folder = S_ISDIR(st.st_mode);
  taken.stamp = StampOf(st);
  // A change time equal to `now` is refused: a second write in that tick could leave the same
  // stamp.
  taken.keep = SettledBefore(st, now) && !OtherMachineMayChange(fd.get());
  return taken;
}

bool StampStillHolds(const std::filesystem::path& path, const FileStamp& stamp) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && StampOf(st) == stamp;
}

bool StampChecks::Add(const std::filesystem::path& path) {
  {
    const UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
      // Nothing sets this back, so one refused path makes Hold false for the whole set.
      keepable_ = false;
      return false;
    }
    std::optional<ChangeMark> mark =
        S_ISDIR(st.st_mode) ? MarkFolderNames(path) : MarkEntry(path.parent_path(), path.filename().native());
    if (mark) {
      marks_.push_back(std::move(*mark));
      return true;
    }
  }
  // Stats again, because the clock must be read before the stat.
  const TakenStamp taken = TakeStamp(path);
  if (!taken.exists || !taken.keep) {
    keepable_ = false;
    return false;
  }
  checks_.emplace_back(path, taken.stamp);
  return true;
}

bool StampChecks::AddEntry(const std::filesystem::path& folder, std::string_view name) {
  std::optional<ChangeMark> mark = MarkEntry(folder, name);
  // Leaves keepable_ alone, so the caller can still fall back to Add.
  if (!mark) return false;
  marks_.push_back(std::move(*mark));
  return true;
}

bool StampChecks::Hold() const {
  if (!keepable_) return false;
  if (!marks_.empty() && !MarksHold(marks_)) return false;
  for (const auto& [path, stamp] : checks_) {
    if (!StampStillHolds(path, stamp)) return false;
  }
  return true;
}

}  // namespace orvel::platform
