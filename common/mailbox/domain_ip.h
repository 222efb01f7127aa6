// The mail domain that is served on a local address of this machine.
#pragma once

#include <string>
#include <string_view>

#include "common/mailbox/mailbox_settings.h"

namespace orvel::common {

// GetDomainByIP: the first domain (in name order) whose value under
// "SOFTWARE\ORVEL\ZEB\Domain\<domain_ip_key>" lists `local_ip` as one of its
// entries (entries are separated by blanks, commas or semicolons and compared
// whole). `domain` is empty when none does or the key cannot be read.
void GetDomainByIP(const MailboxSettings& s, std::string_view local_ip, std::string& domain);

// 1 when the address list text holds `address` as a whole entry.
int AddressListHolds(std::string_view list, std::string_view address);

}  // namespace orvel::common
