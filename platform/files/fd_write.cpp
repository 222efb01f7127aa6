/*
 * Loops over write and pread, since one call may move fewer bytes than asked.
 */
#include "platform/files/fd_write.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace orvel::platform {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero ends the loop too, which would otherwise spin without progress.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ReadAllFrom(int fd, off_t offset, std::string& out) {
  out.clear();
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    // Bytes read before the error stay in `out`.
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
}

}  // namespace orvel::platform
