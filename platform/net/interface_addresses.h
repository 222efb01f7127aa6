// The IPv4 addresses of this machine's network interfaces.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

struct InterfaceAddress {
  std::string interface;  // "eth0"
  std::uint32_t address;  // host byte order
  int prefix_length;      // 24 for 255.255.255.0
  bool loopback;
};

// Every IPv4 address of every interface, in the system's order.
std::vector<InterfaceAddress> ListInterfaceAddresses();

// Parses a dotted IPv4 address (exactly four decimal parts, as inet_pton
// takes them) into host byte order.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);
std::string FormatIpv4(std::uint32_t address);

// The prefix length of a dotted net mask; nullopt for a text that is not
// a mask or whose ones are not contiguous.
std::optional<int> MaskPrefixLength(std::string_view mask);

// true when `address` lies in the network of `on` (same prefix).
bool SameNetwork(const InterfaceAddress& on, std::uint32_t address);

}  // namespace orvel::platform
