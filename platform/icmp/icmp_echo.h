// One ICMP echo to an IPv4 host, as a watcher asks whether an address
// answers. A raw ICMP socket is used where the process may open one (root);
// otherwise the unprivileged ICMP datagram socket (net.ipv4.ping_group_range).
#pragma once

#include <string>
#include <string_view>

namespace orvel::platform {

struct EchoReply {
  bool replied = false;  // a reply to this echo came back in time
  std::string from;      // the replying address, dotted
  // 0 for an echo reply; otherwise the ICMP type * 256 + code of an error
  // that came back for this echo (destination unreachable, time exceeded).
  int status = -1;
};

// Resolves `host` (a dotted address or a name; the first IPv4 address is
// taken), sends one echo request without data with the given time-to-live,
// and waits up to timeout_ms for its answer. An echo reply ends the wait at
// once; an error that comes back for the echo is reported only when no
// echo reply followed within the time, so an address that does not answer
// always takes the whole time-out. No answer, a name that does not resolve,
// or no ICMP socket at all give replied == false.
EchoReply SendIcmpEcho(std::string_view host, int timeout_ms, int ttl = 64);

}  // namespace orvel::platform
