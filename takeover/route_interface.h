// The interface that carries a watched address when the watch table names
// none: the one the routing table sends the address out of, as
// `ip route get <address>` reports it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvel::takeover {

// The argument vector that asks the routing table about `address` (a
// dotted IPv4 address the caller has checked).
std::vector<std::string> RouteQuery(std::string_view address);

// The device of the route in the output of `ip route get`: the word after
// "dev". Empty when the route has none (unreachable, prohibit, blackhole)
// or the output holds no route.
std::string RouteDevice(std::string_view output);

}  // namespace orvel::takeover
