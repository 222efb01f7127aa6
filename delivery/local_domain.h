// Which recipient domains this server delivers into its own mailboxes: the
// names of DomainNamesAreLocal, and with CheckLocalDomainIP a sub-domain of
// one that resolves to the same address. The recipient loop, the forwarder
// and the SMTP client ask it before they choose a route.
#pragma once

#include <string_view>

namespace orvel::delivery {

// IsLocalDomainName: 1 when the domain is local (an empty one is), else 0.
int IsLocalDomainName(std::string_view domain);

}  // namespace orvel::delivery
