// The client side of a wake-up pipe: "open and close" of "\\.\pipe\NAME"
// or "\\host\pipe\NAME". Nothing is written; the connection alone wakes
// the server.
#pragma once

#include <string_view>

namespace orvel::platform {

inline constexpr int kPipeConnectTimeoutMs = 3000;

// Connects to the pipe and closes the connection at once. A pipe of this
// machine is its Unix socket; a pipe on another host is a TCP connection to
// that host on the pipe's port, given up after timeout_ms. true when the
// server was reached; false when the name is not a pipe name, no server is
// there, it is busy, or the time-out passed.
bool WakePipe(std::string_view pipe_name, int timeout_ms = kPipeConnectTimeoutMs);

}  // namespace orvel::platform
