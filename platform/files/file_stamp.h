// What tells a file's content apart without reading it: the inode, the size
// and the modification and change times in nanoseconds. A file replaced
// under its name, written or changed in its attributes gets another stamp
// (within one clock tick the times may stay: see SettledBefore).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/files/change_watch.h"

namespace orvel::platform {

struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const FileStamp& o) const {
    return std::tie(dev, ino, size, mtime_ns, ctime_ns) ==
           std::tie(o.dev, o.ino, o.size, o.mtime_ns, o.ctime_ns);
  }
};

inline std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline FileStamp StampOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

// Whether a stamp taken now can tell a later change: the file's last change
// lies in an earlier clock tick than `now` (CLOCK_REALTIME_COARSE, read
// before the stat), so any later change gets a later change time.
inline bool SettledBefore(const struct stat& st, const timespec& now) {
  return Nanoseconds(st.st_ctim) < Nanoseconds(now);
}

// File systems whose entries another machine may change without this
// machine's clock or events seeing it (NFS, SMB, FUSE and the like); `fd`
// is any open file of it. True when the kind cannot be told.
bool IsNetworkFileSystem(int fd);

// Folders shared with another machine (Clustering: the spool and the
// mailboxes of two machines in one place): that machine's changes raise no
// event here, and their times may come from its clock, on whatever file
// system they are. While this is set, every folder is taken as one of a
// network file system: nothing is kept on a change mark or on a stamp, so
// what was read is checked or read again. Turning it on makes the change
// marks and the kept folder names of this process fail.
void SetSharedWithOtherMachine(bool shared);

// IsNetworkFileSystem(fd), or folders shared with another machine.
bool OtherMachineMayChange(int fd);

// A stamp taken to keep something read from a file or folder until the
// file or folder changes.
struct TakenStamp {
  bool exists = false;  // false: the path was missing (or could not be stat'ed)
  bool keep = false;    // the stamp can tell any later change (see below)
  bool folder = false;  // the path is a folder
  FileStamp stamp;
};

// Stamps `path` (following links). `keep` is true only when a later change
// is sure to give another stamp: the path's last change lies in an earlier
// clock tick (SettledBefore), and it is on a local file system. A missing
// path is kept as missing only through the stamp of its folder, so its
// `keep` is false. Take the stamp before reading what it vouches for.
TakenStamp TakeStamp(const std::filesystem::path& path);

// True when `path` still has exactly `stamp` (one stat).
bool StampStillHolds(const std::filesystem::path& path, const FileStamp& stamp);

// The files and folders something was read from, with their marks: what
// was read may be used again while every one of them holds. A file's mark
// vouches for its bytes; a folder's for its names (creating, removing or
// renaming an entry), so a missing file is vouched for by its folder, or
// by the mark of that one entry (AddEntry). Marks are change marks
// (change_watch.h), checked without a system call; where none can be set,
// stamps, checked by one stat per path.
class StampChecks {
 public:
  // Marks `path` now; false (and nothing can be kept) when it is missing
  // or no later change of it could be told.
  bool Add(const std::filesystem::path& path);
  // Marks the entry `name` of `folder`, found whatever its case: whether it
  // is there and, for a file, its bytes, but not the folder's other names.
  // False (nothing is added) where only stamps can be taken: the caller
  // then adds the folder and the file it finds.
  bool AddEntry(const std::filesystem::path& folder, std::string_view name);
  // False when any path was refused by Add.
  [[nodiscard]] bool keepable() const { return keepable_; }
  // One question for queued events (change_watch.h), and one stat per
  // stamped path.
  [[nodiscard]] bool Hold() const;

 private:
  std::vector<ChangeMark> marks_;
  std::vector<std::pair<std::filesystem::path, FileStamp>> checks_;
  bool keepable_ = true;
};

}  // namespace orvel::platform
