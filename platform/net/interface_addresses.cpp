/*
 * Converts the system's IPv4 data to host-order integers and back, so that prefixes and networks
 * come down to shifts and masks. ListInterfaceAddresses fills the entries that SameNetwork
 * compares against, and MaskPrefixLength reads its mask through ParseIpv4.
 */
#include "platform/net/interface_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <bit>

namespace orvel::platform {

std::vector<InterfaceAddress> ListInterfaceAddresses() {
  std::vector<InterfaceAddress> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface may be listed without an address, and other families do not fit the sockaddr_in
    // cast below.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    InterfaceAddress a;
    a.interface = entry->ifa_name != nullptr ? entry->ifa_name : "";
    a.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    const std::uint32_t mask =
        entry->ifa_netmask != nullptr
            ? ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr)
            : 0xffffffffu;
    // For a contiguous mask the number of set bits is the prefix length; an entry without a mask
    // counts as 32, a network of one address.
    a.prefix_length = std::popcount(mask);
    a.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    found.push_back(std::move(a));
  }
  ::freeifaddrs(list);
  return found;
}

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
  // inet_pton would stop at a NUL and take what comes after for nothing.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string copy(text);
  in_addr parsed{};
  if (::inet_pton(AF_INET, copy.c_str(), &parsed) != 1) return std::nullopt;
  return ntohl(parsed.s_addr);
}

std::string FormatIpv4(std::uint32_t address) {
  in_addr a{};
  a.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

std::optional<int> MaskPrefixLength(std::string_view mask) {
  const std::optional<std::uint32_t> bits = ParseIpv4(mask);
  if (!bits) return std::nullopt;
  const int ones = std::countl_one(*bits);
  // Contiguous: nothing set after the leading ones.
  if (ones < 32 && (*bits << ones) != 0) return std::nullopt;
  return ones;
}

bool SameNetwork(const InterfaceAddress& on, std::uint32_t address) {
  if (on.prefix_length <= 0) return true;
  // Prefix 24 gives ~0x000000ff = 0xffffff00. Shifting by 32 is undefined, hence the separate
  // case.
  const std::uint32_t mask = on.prefix_length >= 32 ? 0xffffffffu : ~(0xffffffffu >> on.prefix_length);
  return (on.address & mask) == (address & mask);
}

}  // namespace orvel::platform
