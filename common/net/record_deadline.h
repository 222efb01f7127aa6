// The time a client has to send one record: a command line, an IMAP
// command with its literals, a literal read as data, or the message text
// after DATA. The record starts with the full time-out; every read of N
// bytes earns N / min_rate seconds more, but never more than the time-out
// from the moment of that read. A client that sends slower than the
// minimum rate runs out of time however steadily it trickles, while a large
// record sent at a fair rate may take as long as it needs; a pause as long
// as the time-out ends the record at any rate.
//
// A cap (the session's login deadline) ends the record earlier when it
// comes first.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "common/net/net_connection.h"

namespace orvel::common {

// What a reader needs to bound a record.
struct RecordLimits {
  int timeout_seconds = 0;          // the time-out (0: none, only the cap)
  std::uint32_t min_data_rate = 0;  // bytes per second (0: only pauses are bounded)
  IoDeadline cap;                   // no record lasts past it
};

class RecordDeadline {
 public:
  // Starts a record now.
  explicit RecordDeadline(const RecordLimits& limits);

  // The point the record must be complete by (none: no limit).
  [[nodiscard]] IoDeadline Until() const;
  // Counts a read of `bytes`.
  void Credit(std::size_t bytes);

 private:
  std::chrono::steady_clock::duration timeout_{};
  std::uint32_t min_data_rate_ = 0;
  IoDeadline deadline_;
  IoDeadline cap_;
};

}  // namespace orvel::common
