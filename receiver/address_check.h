// The local address check: is an address local, does it exist, and is it
// served on the local address the client connected to. Aliases are
// resolved first; the domain is compared with the local domains (and the
// addresses each is served on); the user is looked up in the account
// source with the IdCache, its mail group and domain groups checked, the
// mailbox's SMTP-off marker and (for senders) its usage times honoured;
// mailing lists are the fall-back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "receiver/receiver_accounts.h"

namespace orvel::receiver {

// What the caller asks for.
struct AddressCheckMode {
  bool recipient = false;  // RCPT (the other-host flag is given); else a sender
  bool want_list = false;  // RCPT asks whether the address is a list
};

// What the check reports besides its result.
struct AddressCheckResult {
  int domain_flag = 0;    // the domain is local and served on the local address
  int other_host = 0;     // recipient mode: a host inside a local domain that is another machine
  int list_flag = 0;      // the address is a mailing list itself (not its "-request" form)
  int alias_flag = 0;     // an alias matched although the domain is not local
  std::string route;      // the matching alias's MappedTo text after its first ","
  std::string full_name;  // "<full name>", or empty
};

// The longest address the check takes; a longer one is not found.
inline constexpr std::size_t kMaxCheckedAddress = 259;

// CheckAddress: 1 when the address is found, its domain is local and served
// on `local_address`, its usage time allows it (senders) and it has a domain
// or HaveDomain is 0. `address` may be replaced by an alias target, and an
// own-database user without a domain gets "@" and its group appended.
int CheckAddress(const AccountSources& src, std::string& address, std::string_view local_address,
                 const AddressCheckMode& mode, AddressCheckResult& result);

// The session form, on the receiver's own sources (ReceiverAccounts): the
// other-host flag is given only in recipient mode and the list flag only by
// RCPT; any output may be left out. Traces go to the receive log under
// `tag`.
int CheckAddress(std::string& address, std::string* route, std::string_view local_address, int* domain_flag,
                 int* other_host, int* list_flag, int* alias_flag, std::string* full_name,
                 std::uint32_t tag = 0);

// IsSubdomainOf: 1 when both are not empty, `domain` is longer and ends with
// `local_domain` (without regard to case).
int IsSubdomainOf(std::string_view domain, std::string_view local_domain);

}  // namespace orvel::receiver
