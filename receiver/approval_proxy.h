// Proxy approvers: a mailbox's proxyuser.dat names the address that
// approves in its owner's place; a proxy may have a proxy of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/mailbox/mailbox_settings.h"

namespace orvel::receiver {

// Where the proxy files are looked up.
struct ProxyLookup {
  const common::MailboxSettings* mailbox = nullptr;
  std::string local_address;  // the local address the client reached
  std::uint32_t depth = 1;    // MailApprovalDepath: further steps followed
};

// The proxy named by the first line of the proxyuser.dat of a mailbox
// folder; empty when there is none, or when the line is not one plain
// address (blanks, commas, control characters).
std::string ReadProxyUser(std::string_view mailbox_folder);

// The mailbox folder of a local address; empty for an address of another
// domain or one without a mailbox.
std::string LocalMailboxFolder(const ProxyLookup& lookup, std::string_view address);

// ResolveProxyApprover: the approver replaced by its proxy, and that by its
// own proxy while fewer than `depth` further steps were followed; the last
// proxy found stands. A chain that comes back to an address it passed ends
// there.
std::string ResolveProxyApprover(const ProxyLookup& lookup, std::string_view approver);

// SetProxyApprover: writes `proxy` (empty clears it, no line end) as the
// whole proxyuser.dat of `mailbox_folder`. `former` gets the chain that
// stood before it: the proxy the file named and, within `depth` further
// steps, the proxies named by theirs, deepest first. False when the file
// could not be written.
bool SetProxyApprover(const ProxyLookup& lookup, std::string_view mailbox_folder, std::string_view proxy,
                      std::vector<std::string>& former);

}  // namespace orvel::receiver
