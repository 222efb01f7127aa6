// A TCP connection that only tests that something listens: connect within a
// time-out, then close.
#pragma once

#include <string_view>

namespace orvel::platform {

// Resolves `host` (a name or a numeric address) and connects to `port` on
// its addresses in turn until one accepts or timeout_ms has passed in all.
// The connection is closed at once. true when one was made.
bool TcpConnectWithin(std::string_view host, unsigned short port, int timeout_ms);

}  // namespace orvel::platform
