// Listen addresses as the services' stop needs them: ResolveListenAddress
// and the ServiceStop of the services with listen sockets, which sets the
// stop flag and stop event and then connects to the service's own listen
// address so that the listener's wait returns.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace orvel::common {

using DWORD = std::uint32_t;

// Where a service listens, as ServiceStop reads it again at stop time.
struct ListenStopTarget {
  std::string service_key{};     // holds ListenIP (multi-string)
  std::string parameters_key{};  // holds PortNo
  DWORD default_port = 25;
  DWORD address_family = 0;  // AddressFamily: 0 IPv4, 1 IPv6, 2 both
  DWORD listen_mode = 0;     // ListenMode: 1 listens on the ListenIP entries
};

// The start routine hands its values over once it has read them.
void SetListenStopTarget(const ListenStopTarget& target);

// ResolveListenAddress: an IPv4 socket address for `text` (a leading "*"
// becomes "localhost", and `text` is changed so) and `port`: a dotted
// address as it is, otherwise the first IPv4 address of the host name.
// 1 resolved, 0 not found ("not found '%s'.(Code %d)\n" in debug mode).
int ResolveListenAddress(sockaddr_in& out, std::string& text, DWORD port);

// ServiceStop: prints "Service Stoped.\n" (debug mode), sets the stop event
// and the stop flag, then connects once per address family of
// AddressFamily: IPv4 to the first ListenIP entry holding "." (ListenMode
// on) or else the local host name; IPv6 to the first entry holding ":"
// (ListenMode on) or else "::1"; the port is the entry's, or PortNo. A
// failed connection only prints a trace: the stop flag is already set.
void ServiceStop();

}  // namespace orvel::common
