// The receiver's account settings: the common account resolution
// (common/accounts/accounts.h) with the receiver's differences (SmtpIP, the "adrs"
// cache, traces to the receive log), and what its address check reads
// besides.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/accounts/accounts.h"
#include "common/mailbox/mailbox_settings.h"
#include "common/mailbox/user_home.h"
#include "platform/dns/dns_query.h"

namespace orvel::receiver {

// The sources of the address check: the account settings, HaveDomain, the
// resolver for the host rule, and the mailbox settings (local domains, the
// SMTP-off marker, usetime.dat).
struct AccountSources : common::AccountSettings {
  std::uint32_t have_domain = 1;                 // HaveDomain
  std::uint32_t address_family = 0;              // AddressFamily
  std::vector<platform::DnsServer> dns_servers;  // NameServer ("": resolv.conf)
  const common::MailboxSettings* mailbox = nullptr;
};

// The receiver's cache: "<spool>/adrs/" (a computer folder below it while
// clustering), ADCashLiveTime, made at its first use after the settings
// were read.
std::shared_ptr<common::IdCache> ReceiverIdCache();

// The receiver's sources as its settings give them, with its cache and
// mailbox settings; traces go to the receive log under `tag` and, in debug
// mode, to the console.
AccountSources ReceiverAccounts(std::uint32_t tag = 0);

// The get_user_home hook of the receiver's mailbox settings: GetUserHome on
// the receiver's sources.
common::GetUserHomeFn ReceiverUserHomeHook();

}  // namespace orvel::receiver
