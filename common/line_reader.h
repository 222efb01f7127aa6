// The command-line reader of the SMTP and POP3 sessions: reads from a client
// connection until a line feed has arrived, within a byte limit and a
// time-out per wait, and hands back the first line. Text that arrived after
// that line feed is dropped: the services do not take pipelined commands.
#pragma once

#include <cstddef>
#include <string>

#include "common/net_connection.h"

namespace orvel::common {

struct LineReaderLimits {
  std::size_t max_bytes = 16383;  // a line longer than this is refused
  std::size_t tls_chunk = 2048;   // at most this much per read over TLS
  int timeout_seconds = 0;        // per wait for input; 0: no limit
};

enum class LineReadResult {
  kLine,      // `line` holds the first line, its line feed included
  kClosed,    // the peer closed the connection (`line`: what came before)
  kTimeout,   // no input within the time-out
  kFailed,    // a read failed, or its first byte was a zero byte
  kOverflow,  // max_bytes arrived without a line feed
};

// Reads one line. `line` is emptied first. *error_number (when given)
// receives errno of a failed read or wait.
LineReadResult ReadCommandLine(NetConnection& connection, std::string& line,
                               const LineReaderLimits& limits, int* error_number = nullptr);

}  // namespace orvel::common
