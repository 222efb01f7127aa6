/*
 * Cuts a file into lines through a 64 KiB read-ahead block: Next takes pieces from block_ and
 * calls Fill once at_ reaches its end.
 */
#include "platform/files/fd_pieces.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvel::platform {

namespace {
constexpr std::size_t kBlock = std::size_t{64} * 1024;
}

bool FdPieceReader::Fill() {
  block_.resize(kBlock);
  ssize_t n;
  do {
    n = ::pread(fd_, block_.data(), block_.size(), offset_);
  } while (n < 0 && errno == EINTR);
  at_ = 0;
  if (n <= 0) {
    failed_ = n < 0;
    end_ = true;
    block_.clear();
    return false;
  }
  block_.resize(static_cast<std::size_t>(n));
  offset_ += n;
  return true;
}

bool FdPieceReader::Next(std::size_t max, std::string& piece) {
  piece.clear();
  while (piece.size() < max) {
    // After an end or error, end_ stops further reads. A line crossing two blocks is joined here.
    if (at_ == block_.size() && (end_ || !Fill())) break;
    const std::size_t room = max - piece.size();
    const std::size_t line_end = block_.find('\n', at_);
    // With max 4, "abcdef\n" gives "abcd", then "ef\n".
    const std::size_t stop =
        std::min(line_end == std::string::npos ? block_.size() : line_end + 1, at_ + room);
    piece.append(block_, at_, stop - at_);
    at_ = stop;
    if (piece.back() == '\n') break;
  }
  return !piece.empty();
}

}  // namespace orvel::platform
