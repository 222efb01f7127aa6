/*
 * Collects one command line in a loop of wait, read and search. Each pass waits until the record's
 * deadline, reads no more than the room left under the limit and searches the new bytes for a line
 * feed. One RecordDeadline spans all passes, and the bytes received are credited to it, so it is
 * the total time that is bounded, not the single read.
 */
#include "common/net/line_reader.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/net/record_deadline.h"

namespace orvel::common {

LineReadResult ReadCommandLine(NetConnection& connection, std::string& line, const LineReaderLimits& limits,
                               int* error_number) {
  line.clear();
  if (error_number != nullptr) *error_number = 0;
  RecordDeadline deadline({limits.timeout_seconds, limits.min_data_rate, limits.cap});
  std::vector<char> chunk;
  for (;;) {
    // Besides enforcing the limit, this keeps `room` above zero: Read answers a size of 0 with -1,
    // which would pass for a failed read.
    if (line.size() >= limits.max_bytes) return LineReadResult::kOverflow;
    const NetConnection::Wait wait = connection.WaitReadableUntil(deadline.Until());
    if (wait == NetConnection::Wait::kTimeout) {
      if (error_number != nullptr) *error_number = ETIMEDOUT;
      return LineReadResult::kTimeout;
    }
    if (wait == NetConnection::Wait::kFailed) {
      if (error_number != nullptr) *error_number = errno;
      return LineReadResult::kFailed;
    }
    std::size_t room = limits.max_bytes - line.size();
    if (connection.tls()) room = std::min(room, limits.tls_chunk);
    chunk.resize(room);
    errno = 0;
    const long got = connection.ReadUntil(chunk.data(), room, deadline.Until());
    if (got == 0) return LineReadResult::kClosed;
    if (got < 0) {
      const int error = errno;
      if (error_number != nullptr) *error_number = error;
      return error == ETIMEDOUT ? LineReadResult::kTimeout : LineReadResult::kFailed;
    }
    deadline.Credit(static_cast<std::size_t>(got));
    const std::size_t before = line.size();
    line.append(chunk.data(), static_cast<std::size_t>(got));
    // Bytes before `before` were searched in earlier passes, so only the new ones are looked at.
    const std::size_t feed = line.find('\n', before);
    if (feed != std::string::npos) {
      line.resize(feed + 1);
      return LineReadResult::kLine;
    }
    sched_yield();
  }
}

}  // namespace orvel::common
