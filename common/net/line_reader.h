// The command-line reader of the SMTP and POP3 sessions: reads from a client
// connection until a line feed has arrived, within a byte limit and a
// time-out, and hands back the first line. Text that arrived after that line
// feed is dropped: the services do not take pipelined commands.
//
// Every byte counts the same wherever the reads of the connection split the
// input: a NUL or another control character is part of the line like any
// other byte (HasControlCharacter of client_text.h judges the line whole).
// The line is one record (record_deadline.h): the time-out plus what the
// minimum data rate earns, so a client that sends a byte now and then is
// cut off however steadily it sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/net/net_connection.h"

namespace orvel::common {

struct LineReaderLimits {
  std::size_t max_bytes = 16383;    // a line longer than this is refused
  std::size_t tls_chunk = 2048;     // at most this much per read over TLS
  int timeout_seconds = 0;          // for the whole line; 0: no limit
  std::uint32_t min_data_rate = 0;  // bytes per second earning more time (0: none)
  IoDeadline cap;                   // the line must be complete by then (none: no cap)
};

enum class LineReadResult {
  kLine,      // `line` holds the first line, its line feed included
  kClosed,    // the peer closed the connection (`line`: what came before)
  kTimeout,   // the line was not complete within the time-out
  kFailed,    // a read failed
  kOverflow,  // max_bytes arrived without a line feed
};

// Reads one line. `line` is emptied first. *error_number (when given)
// receives errno of a failed read or wait.
LineReadResult ReadCommandLine(NetConnection& connection, std::string& line, const LineReaderLimits& limits,
                               int* error_number = nullptr);

}  // namespace orvel::common
