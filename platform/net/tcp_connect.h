// A TCP connection that only tests that something listens: connect within a
// time-out, then close.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

// Resolves `host` (a name or a numeric address) and connects to `port` on
// its addresses in turn until one accepts or timeout_ms has passed in all.
// The connection is closed at once. true when one was made. With `sources`
// (numeric addresses of this machine), a connection leaves from the first
// of them of the target's family.
bool TcpConnectWithin(std::string_view host, unsigned short port, int timeout_ms,
                      const std::vector<std::string>& sources = {});

}  // namespace orvel::platform
