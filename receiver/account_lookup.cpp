/*
 * Answers account questions from one of three sources: the account database, an LDAP directory or
 * the system's accounts. GetUserHome picks the source by src.backend() and calls confirms_user or
 * SearchDirectoryUser, or asks the system itself. The directory and system look-ups share a retry
 * pattern: try, stop on a final answer, the last try or a service stop, else pause and try again.
 * Names are checked before a source is asked, and home folders and full names may come from the id
 * cache, under the kinds "hm" and "fn".
 */
#include "receiver/account_lookup.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/domain_ip.h"
#include "common/settings_access.h"
#include "mirror/reserved_name.h"
#include "platform/accounts/account_lookup.h"
#include "platform/files/safe_name.h"

namespace orvel::receiver {
namespace {

constexpr std::string_view kSmtpIpKey = "SOFTWARE\\ORVEL\\ZEB\\Domain\\SmtpIP";

// The longest name the account sources are asked about; a longer one is no
// account (never cut into another name).
constexpr std::size_t kMaxAccountName = 259;

// Without a stop flag the look-ups count as never stopping.
bool Stopping(const AccountSources& src) { return src.stop != nullptr && src.stop->load(); }

// Waits between tries; the wait ends early when the service stops.
void Pause(const AccountSources& src, std::uint32_t ms) {
  // The steady clock keeps the wait right when the system time is changed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!Stopping(src) && std::chrono::steady_clock::now() < until) {
    // Short slices let a stop be noticed within about 20 ms. A wait of 50 ms takes three slices
    // and so ends near 60.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(ms, 20)));
  }
}

bool UsableName(std::string_view name) {
  platform::SafeNameRules rules;
  rules.max_length = kMaxAccountName;
  return platform::IsSafeName(name, rules);
}

std::string SystemErrorName(int code) {
  switch (code) {
    case platform::kNerrSuccess: return "NERR_Success";
    case platform::kErrorAccessDenied: return "ERROR_ACCESS_DENIED";
    case platform::kNerrUserNotFound: return "NERR_UserNotFound";
    case 2351: return "NERR_InvalidComputer";
    // The number is kept in the text so that a trace still identifies a code not listed here.
    default: return "NERR_Other " + std::to_string(code);
  }
}

// Codes after which another try cannot help.
bool FinalSystemCode(int code) {
  return code == platform::kNerrSuccess || code == platform::kErrorAccessDenied ||
         code == platform::kNerrUserNotFound || code == 234 || code == 2351;
}

}  // namespace

std::string DomainSmtpIP(std::string_view domain) {
  // The domain becomes a registry value name, so an unusable one is answered as empty without a
  // read.
  if (!UsableName(domain)) return {};
  return common::GetRegString(kSmtpIpKey, mirror::WithReservedPrefix(domain), "");
}

bool ServedOnAddress(std::string_view smtp_ip, std::string_view local_address) {
  // The empty test comes first because an empty value means no restriction, not an empty list of
  // addresses.
  return smtp_ip.empty() || common::AddressListHolds(smtp_ip, local_address) != 0;
}

std::string DirectoryCacheAccount(std::string_view user, std::string_view domain) {
  std::string account(user);
  if (!domain.empty()) {
    account += '@';
    account += domain;
  }
  return account;
}

int confirms_user(const AccountSources& src, std::string_view domain, std::string_view user,
                  std::string_view local_address, common::AccountRecord& record, int& found) {
  found = 0;
  if (src.mailbox == nullptr || !UsableName(user)) return kLookupUserNotFound;
  std::vector<std::string> domains;
  if (!domain.empty()) {
    domains.emplace_back(domain);
  } else {
    // With no domain given, the order of this list decides: the first database that holds the user
    // wins.
    domains = src.mailbox->domain_names_are_local;
  }
  const std::filesystem::path folder =
      common::AccountDbFolder(src.membership, src.mailbox->program_folder);
  for (const std::string& d : domains) {
    if (!local_address.empty() && !ServedOnAddress(DomainSmtpIP(d), local_address)) {
      if (!domain.empty()) return kLookupUserNotFound;
      continue;
    }
    const std::filesystem::path file = common::AccountDbPath(folder, d);
    // A domain that yields no database path is passed over, not treated as an error.
    if (file.empty()) continue;
    if (common::FindAccountRecord(file, user, record) != 0) {
      found = 1;
      return kLookupFound;
    }
  }
  return kLookupUserNotFound;
}

int SearchDirectoryUser(const AccountSources& src, std::string_view user, std::string_view domain,
                        const std::string* attribute, std::string* value) {
  if (!UsableName(user)) return kLookupUserNotFound;
  // A setting of 0 still gives one try. With 3, there are at most three searches and two pauses
  // between them.
  const std::uint32_t tries = std::max<std::uint32_t>(src.ad_retry_time, 1);
  for (std::uint32_t attempt = 1;; ++attempt) {
    // Built afresh for each try, since the search writes its output into the query and a failed
    // try must leave nothing behind.
    common::LdapQuery query;
    query.server = src.membership.empty() ? "localhost" : src.membership;
    query.port = src.ldap_port;
    query.domain = std::string(domain);
    query.bind_id = src.ldap.admin_id;
    query.password = src.ldap.admin_password;
    query.base_dn = common::LdapDomainBaseDN(src.ldap, domain);
    query.filter = common::LdapUserFilter(src.ldap, user);
    if (attribute != nullptr) query.wanted_attribute = *attribute;
    const int rc = common::SearchLDAP(&query, src.ldap);
    if (rc == common::kLdapFound) {
      if (value != nullptr) *value = query.output;
      return kLookupFound;
    }
    if (rc == common::kLdapNoEntry) return kLookupUserNotFound;
    // A missing connection ends the search at once, whatever tries remain; other failures are
    // repeated. A stop during the pause is noticed here, after one more search.
    if (rc == common::kLdapNoConnection || attempt >= tries || Stopping(src)) {
      return kLookupUnreachable;
    }
    Pause(src, src.ldap.retry_msec);
  }
}

int SystemUserGroups(const AccountSources& src, std::string_view user,
                     std::vector<std::string>& groups) {
  groups.clear();
  if (!UsableName(user) || platform::IsAcceptableAccountName(user) == 0) {
    return kLookupUserNotFound;
  }
  const std::uint32_t tries = std::max<std::uint32_t>(src.ad_retry_time, 1);
  int rc = 0;
  for (std::uint32_t attempt = 1;; ++attempt) {
    rc = platform::UserGetLocalGroups(user, &groups);
    // Access denied and user not found are final too, so only codes that may pass are tried again.
    if (FinalSystemCode(rc) || attempt >= tries || Stopping(src)) break;
    Pause(src, src.ad_retry_msec);
  }
  if (rc != platform::kNerrSuccess) {
    // A failed call may have filled part of the list; callers get either the complete result or
    // none.
    groups.clear();
    src.Trace("NetUserGetLocalGroups(" + src.membership + " / " + std::string(user) +
              ") = " + SystemErrorName(rc));
  }
  return rc;
}

std::string SystemUserFullName(const AccountSources& src, std::string_view user) {
  if (src.id_cache != nullptr && src.cache_live_time() > 0) {
    std::string cached;
    int flag = 0;
    // A hit needs both a non-zero result and a non-zero flag; otherwise the account itself is
    // asked.
    if (src.id_cache->GetIDCashList(user, &cached, "fn", &flag) != 0 && flag != 0) {
      src.Trace("LogonUser(" + std::string(user) + ") Cache Success.");
      return cached;
    }
  }
  if (!UsableName(user) || platform::IsAcceptableAccountName(user) == 0) return {};
  platform::AccountInfo info;
  if (platform::UserGetInfo(user, &info) != platform::kNerrSuccess) return {};
  // An empty name is not cached, so a name added later is found by the next call.
  if (src.id_cache != nullptr && src.cache_live_time() > 0 && !info.full_name.empty()) {
    src.id_cache->SetIDCashList(user, info.full_name, "fn");
  }
  return info.full_name;
}

int GetUserHome(const AccountSources& src, std::string_view user, std::string_view domain,
                std::string& home) {
  home.clear();
  if (user.empty()) return kLookupFound;
  if (!UsableName(user)) return kLookupUserNotFound;
  const bool cache = src.id_cache != nullptr && src.cache_live_time() > 0;

  switch (src.backend()) {
    case AccountBackend::kAccountDb: {
      common::AccountRecord record;
      int found = 0;
      // The empty local address switches off the SmtpIP test, so the home folder is found
      // whichever address serves the domain.
      const int rc = confirms_user(src, domain, user, "", record, found);
      if (rc == kLookupFound) home = record.home;
      return rc;
    }
    case AccountBackend::kLdap: {
      const std::string account = DirectoryCacheAccount(user, domain);
      if (cache) {
        int flag = 0;
        if (src.id_cache->GetIDCashList(account, &home, "hm", &flag) != 0 && flag != 0) {
          src.Trace("LogonUser(" + account + ") Cache Success.");
          return kLookupFound;
        }
        // The cache was handed the caller's string directly, so anything it left there without a
        // valid hit is dropped.
        home.clear();
      }
      // Passing the home attribute's name makes the search return its value in home, not just
      // whether the user exists.
      const int rc = SearchDirectoryUser(src, user, domain, &src.ldap.schema_home, &home);
      if (rc != kLookupFound) {
        home.clear();
        return rc;
      }
      if (cache && !home.empty()) src.id_cache->SetIDCashList(account, home, "hm");
      return kLookupFound;
    }
    case AccountBackend::kSystem: {
      if (cache) {
        int flag = 0;
        // System accounts are cached under the user name alone, as this branch does not use the
        // domain; the directory branch uses "user@domain".
        if (src.id_cache->GetIDCashList(user, &home, "hm", &flag) != 0 && flag != 0) {
          src.Trace("LogonUser(" + std::string(user) + ") Cache Success.");
          return kLookupFound;
        }
        home.clear();
      }
      if (platform::IsAcceptableAccountName(user) == 0) return kLookupUserNotFound;
      const std::uint32_t tries = std::max<std::uint32_t>(src.ad_retry_time, 1);
      int rc = 0;
      platform::AccountInfo info;
      for (std::uint32_t attempt = 1;; ++attempt) {
        rc = platform::UserGetInfo(user, &info);
        src.Trace("NetUserGetInfo(" + src.membership + " / " + std::string(user) + ") = " +
                  SystemErrorName(rc));
        if (FinalSystemCode(rc) || attempt >= tries || Stopping(src)) break;
        Pause(src, src.ad_retry_msec);
      }
      // The source's own code goes back unchanged, so a caller can tell denied access from an
      // unknown user.
      if (rc != platform::kNerrSuccess) return rc;
      home = info.home;
      if (cache && !home.empty()) src.id_cache->SetIDCashList(user, home, "hm");
      return kLookupFound;
    }
  }
  // Each case above returns, so this answers only a backend value outside the three.
  return kLookupUserNotFound;
}

}  // namespace orvel::receiver
