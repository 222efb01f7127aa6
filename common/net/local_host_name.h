// The own host name a mail service shows (greeting, Received lines): the
// HostName setting or the system's name, made a full name through the
// system resolver where that can be done.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvel::common {

// GetLocalHostName: takes `host_name` (the setting; empty: the system's
// host name) and resolves it in the family of `address_family` (1: IPv6,
// with IPv4 addresses as mapped ones; 0 and 2: IPv4); the name found in
// reverse for its first address replaces it. When the name does not
// resolve, the system's host name is resolved instead. A name without "."
// becomes the canonical name of the resolved entry. 1 with the name in
// `out`; 0 when no name resolves (`out` then holds the empty text or the
// unresolved name).
int GetLocalHostName(std::string_view host_name, std::uint32_t address_family, std::string& out);

// The name the system resolver finds in reverse for a numeric address
// (from /etc/hosts or DNS); empty when none.
std::string ReverseNameOf(std::string_view address);

}  // namespace orvel::common
