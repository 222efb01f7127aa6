// What tells a file's content apart without reading it: the inode, the size
// and the modification and change times in nanoseconds. A file replaced
// under its name, written or changed in its attributes gets another stamp
// (within one clock tick the times may stay: see SettledBefore).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <tuple>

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

}  // namespace orvel::platform
