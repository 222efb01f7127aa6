// Reads an open file from its start in pieces that end after a line feed
// or at `max` bytes (what fgets gives with a buffer of max + 1), through
// pread: the descriptor's position stays as it is, so a file kept open for
// appending can be read while it is kept.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace orvel::platform {

class FdPieceReader {
 public:
  explicit FdPieceReader(int fd) : fd_(fd) {}

  // The next piece (empty and false at the end of the file, or on a read
  // error: see failed()).
  bool Next(std::size_t max, std::string& piece);
  [[nodiscard]] bool failed() const { return failed_; }

 private:
  bool Fill();

  int fd_;
  std::string block_;  // read ahead
  std::size_t at_ = 0;
  off_t offset_ = 0;
  bool end_ = false;
  bool failed_ = false;
};

}  // namespace orvel::platform
