/*
 * Gives the current time and a file's creation time in 100 ns units.
 */
#include "platform/files/file_time.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace orvel::platform {

std::uint64_t FileTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return TimespecToFileTime(ts);
}

bool FileCreationTime(const std::filesystem::path& path, std::uint64_t& file_time) {
  struct statx stx {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) != 0) return false;
  // stx_mask tells which fields were filled in; without STATX_BTIME, stx_btime holds no birth
  // time.
  const statx_timestamp& t = (stx.stx_mask & STATX_BTIME) != 0 ? stx.stx_btime : stx.stx_mtime;
  file_time = UnixToFileTime(t.tv_sec, t.tv_nsec);
  return true;
}

}  // namespace orvel::platform
