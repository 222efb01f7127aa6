// The receiver's account source and what its look-ups need: the own account
// database (UserManager 0), the system's accounts (UserManager non-zero), or
// the LDAP directory (UserManager non-zero with the LDAP flag), with the
// receiver's IdCache (spool folder "adrs").
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/id_cache.h"
#include "common/ldap_access.h"
#include "common/mailbox_settings.h"
#include "common/user_home.h"
#include "platform/dns/dns_query.h"

namespace orvel::receiver {

struct ReceiverSettings;

enum class AccountBackend { kAccountDb, kSystem, kLdap };

struct AccountSources {
  std::uint32_t user_manager = 1;     // UserManager
  std::uint32_t ldap_flag = 0;        // both readings of LDAP non-zero
  std::string membership;             // Membership
  std::string mail_group = "ZEBUsers";  // MailGroup
  std::uint32_t ldap_port = 389;      // LDAPPort
  common::LdapConfig ldap;            // LDAPAdminID ... LDAPRetryMSec
  std::uint32_t ad_retry_time = 10;   // ADRetryTime: tries of a look-up
  std::uint32_t ad_retry_msec = 1000; // ADRetryMSec: pause between them
  std::uint32_t have_domain = 1;      // HaveDomain
  std::uint32_t address_family = 0;   // AddressFamily
  std::vector<platform::DnsServer> dns_servers;  // NameServer ("" : resolv.conf)

  // Mailbox folders, local domains, the SMTP-off marker and usetime.dat.
  const common::MailboxSettings* mailbox = nullptr;
  // The receiver's cache; none (or live time 0) turns caching off.
  common::IdCache* id_cache = nullptr;
  const std::atomic<bool>* stop = nullptr;
  // The receive log (and console) line of a look-up step.
  std::function<void(std::string_view)> trace;

  AccountBackend backend() const {
    if (user_manager == 0) return AccountBackend::kAccountDb;
    return ldap_flag != 0 ? AccountBackend::kLdap : AccountBackend::kSystem;
  }
  std::uint32_t cache_live_time() const {
    return id_cache != nullptr ? id_cache->config().live_time : 0;
  }
  void Trace(std::string_view text) const {
    if (trace) trace(text);
  }
};

// The look-up settings of the receiver's values (mailbox and cache left for
// the caller).
AccountSources AccountSourcesFrom(const ReceiverSettings& settings);

// The receiver's cache: "<spool>/adrs/" (a computer folder below it while
// clustering), ADCashLiveTime, made at its first use after the settings
// were read.
common::IdCache& ReceiverIdCache();

// The receiver's sources as its settings give them, with its cache and
// mailbox settings; traces go to the receive log under `tag` and, in debug
// mode, to the console.
AccountSources ReceiverAccounts(std::uint32_t tag = 0);

// The get_user_home hook of the receiver's mailbox settings: GetUserHome on
// the receiver's sources.
common::GetUserHomeFn ReceiverUserHomeHook();

}  // namespace orvel::receiver
