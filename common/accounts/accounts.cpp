/*
 * Answers questions about a user from whichever source the settings select: database files, the
 * machine's accounts or a directory. An AccountSettings record carries the choice, the retry
 * limits, the stop flag and the cache through the calls, so it must be filled before the first
 * look-up. Names are tested before a source is asked. Directory and machine look-ups repeat on
 * passing errors, with pauses that a stop cuts short. GetUserHome joins these parts: the database
 * answers directly, while the other two sources go through the cache first and store what they
 * find.
 */
#include "common/accounts/accounts.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/mailbox/domain_ip.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/service/service_state.h"
#include "common/settings/settings_access.h"
#include "mirror/reserved_name.h"
#include "platform/files/safe_name.h"

namespace orvel::common {
namespace {

constexpr std::string_view kDomainKeyBase = "SOFTWARE\\ORVEL\\ZEB\\Domain\\";
constexpr int kErrorMoreData = 234;
constexpr int kNerrInvalidComputer = 2351;

// Without a stop flag the answer is false, so waits run their full length and only the try count
// ends a loop.
bool Stopping(const AccountSettings& s) { return s.stop != nullptr && s.stop->load(); }

// Waits between tries; the wait ends early when the service stops.
void Pause(const AccountSettings& s, DWORD ms) {
  // Sleeps in slices of at most 20 ms and looks at the stop flag between them, so a 1000 ms pause
  // ends about 20 ms after a stop. The steady clock keeps the length right when the system time is
  // changed, and 0 ms returns at once.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!Stopping(s) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(ms, 20)));
  }
}

DWORD Tries(const AccountSettings& s) { return std::max<DWORD>(s.ad_retry_time, 1); }

// Answers of the account services after which another try cannot help.
bool FinalSystemCode(int code) {
  // Success is listed too, because the retry loops use this one test to leave on good and bad
  // answers alike. Any other code counts as passing and is asked again.
  return code == platform::kNerrSuccess || code == platform::kErrorAccessDenied || code == kErrorMoreData ||
         code == platform::kNerrUserNotFound || code == kNerrInvalidComputer;
}

std::string SystemResultName(int code) {
  switch (code) {
    case platform::kNerrSuccess:
      return "NERR_Success";
    case platform::kErrorAccessDenied:
      return "ERROR_ACCESS_DENIED";
    case kErrorMoreData:
      return "ERROR_MORE_DATA";
    case platform::kNerrUserNotFound:
      return "NERR_UserNotFound";
    case kNerrInvalidComputer:
      return "NERR_InvalidComputer";
    default:
      return "NERR_Other " + std::to_string(code);
  }
}

// A machine account name must pass both the length and plain-name rule shared by the sources and
// the platform's own rule.
bool UsableSystemName(std::string_view user) {
  return UsableAccountName(user) != 0 && platform::IsAcceptableAccountName(user) != 0;
}

}  // namespace

// A zero user_manager wins over the LDAP flag: (0, 1) gives the own database, (1, 1) the directory
// and (1, 0) the machine's accounts.
AccountBackend AccountBackendOf(std::uint32_t user_manager, std::uint32_t ldap_flag) {
  if (user_manager == 0) return AccountBackend::kAccountDb;
  return ldap_flag != 0 ? AccountBackend::kLdap : AccountBackend::kSystem;
}

AccountBackend AccountSettings::backend() const { return AccountBackendOf(user_manager, ldap_flag); }

// Code here uses id_cache only after this returned true, which also covers the null check.
bool AccountSettings::CacheOn() const { return id_cache != nullptr && id_cache->config().live_time > 0; }

void AccountSettings::Trace(std::string_view text) const {
  if (trace) trace(text);
}

AccountSettings AccountSettingsFor(const AccountProgram& program) {
  AccountSettings s;
  s.domain_ip_key = std::string(program.domain_ip_key);
  s.restrict_by_local_address = program.restrict_by_local_address;
  s.mail_group_any_case = program.mail_group_any_case;
  return s;
}

void ReadAccountSettings(const AccountSourceSettings& from, AccountSettings& s) {
  s.user_manager = from.user_manager;
  s.membership = from.membership;
  s.mail_group = from.mail_group;
  s.ldap_port = from.ldap_port;
  s.ldap.admin_id = from.ldap_admin_id;
  s.ldap.admin_password = from.ldap_admin_pw;
  s.ldap.schema_rdn = from.ldap_schema_rdn;
  s.ldap.schema_dc = from.ldap_schema_dc;
  s.ldap.schema_filter = from.ldap_schema_filter;
  s.ldap.schema_id = from.ldap_schema_id;
  s.ldap.schema_home = from.ldap_schema_home;
  s.ldap.schema_member = from.ldap_schema_member;
  s.ldap.retry_time = from.ldap_retry_time;
  s.ldap.retry_msec = from.ldap_retry_msec;
  s.ad_retry_time = from.ad_retry_time;
  s.ad_retry_msec = from.ad_retry_msec;
  s.domain_names_are_local = from.domain_names_are_local;
}

// Two stop pointers are set because the waits here read s.stop, while the directory client is
// handed only s.ldap.
void UseServiceStopAndConsole(AccountSettings& s) {
  s.stop = &ServiceStopFlag();
  s.ldap.stop = &ServiceStopFlag();
  s.ldap.debug = [](std::string_view text) {
    // A string_view need not end in a zero byte, so the length is passed along with the pointer.
    DebugPrint("%.*s", static_cast<int>(text.size()), text.data());
  };
}

IdCacheConfig AccountCacheConfig(const AccountProgram& program, const std::filesystem::path& spool_root,
                                 bool clustering, std::string_view computer_name, DWORD live_time) {
  IdCacheConfig config;
  config.folder = IdCacheFolder(spool_root, program.cache_folder, clustering, computer_name);
  config.live_time = live_time;
  config.full_name_is_value = program.full_name_is_value;
  return config;
}

std::string AccountCacheName(const AccountSettings& s, std::string_view user, std::string_view domain) {
  if (s.backend() == AccountBackend::kLdap) return JoinUserDomain(user, domain);
  return std::string(user);
}

int UsableAccountName(std::string_view name) {
  return platform::IsSafeName(name, {.max_length = kMaxAccountName}) ? 1 : 0;
}

std::string DomainAddressList(const AccountSettings& s, std::string_view domain) {
  // The domain becomes the name of a registry value, so it is held to the same plain-name rule as
  // a user. An empty result, also given when the value is missing, reads as "served on every
  // address" in ServedOnAddress.
  if (s.domain_ip_key.empty() || !UsableAccountName(domain)) return {};
  return GetRegString(std::string(kDomainKeyBase) + s.domain_ip_key, mirror::WithReservedPrefix(domain), "");
}

bool ServedOnAddress(std::string_view address_list, std::string_view local_address) {
  return address_list.empty() || AddressListHolds(address_list, local_address) != 0;
}

std::string AddressCheckTrace(std::string_view who, std::string_view domain, std::string_view address_list,
                              std::string_view local_address, std::string_view verdict) {
  std::string text(who);
  if (!text.empty()) text += ' ';
  text += "Permission address check=(\"";
  text += domain;
  text += ':';
  text += address_list;
  text += "\" vs. \"";
  text += local_address;
  text += "\")  ";
  text += verdict;
  return text;
}

int confirms_user(const AccountSettings& s, std::string_view domain, std::string_view user,
                  std::string_view local_address, AccountRecord& record, int& found,
                  std::string* found_domain) {
  // The outputs are reset before the name check, so a refused name leaves no result of an earlier
  // call behind.
  record = AccountRecord{};
  found = 0;
  if (found_domain != nullptr) found_domain->clear();
  if (!UsableAccountName(user)) return kAccountNotFound;
  std::vector<std::string> domains;
  if (!domain.empty()) {
    domains.emplace_back(domain);
  } else {
    domains = s.domain_names_are_local;
  }
  // An empty local address lifts the restriction; GetUserHome relies on this, as it has no client
  // address to give.
  const bool restrict = s.restrict_by_local_address && !local_address.empty();
  const std::filesystem::path folder = AccountDbFolder(s.membership, s.program_folder);
  for (const std::string& d : domains) {
    if (restrict && !ServedOnAddress(DomainAddressList(s, d), local_address)) continue;
    // The name as written: the kept records find the file whatever its case.
    const std::string name = AccountDbFileName(d);
    // A domain that yields no file name leaves the path empty and is passed over below, rather
    // than opening the folder itself.
    const std::filesystem::path file = name.empty() ? std::filesystem::path() : folder / name;
    DebugPrint("confirms_user()fopen()=%08x:mDB=[%s]\n", file.empty() ? 0u : 1u, file.c_str());
    if (file.empty()) continue;
    // The first domain that holds the user wins, so with an empty `domain` the order of
    // domain_names_are_local decides between equal names.
    if (FindAccountRecord(file, user, record) != 0) {
      found = 1;
      if (found_domain != nullptr) *found_domain = d;
      return kAccountFound;
    }
  }
  record = AccountRecord{};
  return kAccountNotFound;
}

int SearchDirectoryUser(const AccountSettings& s, std::string_view user, std::string_view domain,
                        const std::string* attribute, std::string* value) {
  if (!UsableAccountName(user)) return kAccountNotFound;
  const DWORD tries = Tries(s);
  for (DWORD attempt = 1;; ++attempt) {
    // Built afresh for each try, so output left by a failed search cannot reach the next one.
    LdapQuery query;
    query.server = s.membership.empty() ? "localhost" : s.membership;
    query.port = s.ldap_port;
    query.domain = std::string(domain);
    query.bind_id = s.ldap.admin_id;
    query.password = s.ldap.admin_password;
    query.base_dn = LdapDomainBaseDN(s.ldap, domain);
    query.filter = LdapUserFilter(s.ldap, user);
    if (attribute != nullptr) query.wanted_attribute = *attribute;
    const int rc = SearchLDAP(&query, s.ldap);
    if (rc == kLdapFound) {
      if (value != nullptr) *value = query.output;
      return kAccountFound;
    }
    if (rc == kLdapNoEntry) return kAccountNotFound;
    // A stop or the last failed try reports the source as unreachable, not the user as missing, so
    // callers can tell "no such user" from "could not ask". With 3 tries there are at most two
    // pauses. The count comes from ad_retry_time, but the pause from the directory's own setting.
    if (rc == kLdapNoConnection || attempt >= tries || Stopping(s)) return kAccountUnreachable;
    Pause(s, s.ldap.retry_msec);
  }
}

int SystemUserGroups(const AccountSettings& s, std::string_view user, std::vector<std::string>& groups) {
  groups.clear();
  if (!UsableSystemName(user)) return kAccountNotFound;
  const DWORD tries = Tries(s);
  int rc = platform::kAccountDatabaseError;
  for (DWORD attempt = 1;; ++attempt) {
    // Emptied before each try, so groups from a failed call cannot mix with those of the next.
    groups.clear();
    rc = platform::UserGetLocalGroups(user, &groups);
    s.Trace("NetUserGetLocalGroups(" + s.membership + " / " + std::string(user) +
            ") = " + SystemResultName(rc));
    if (FinalSystemCode(rc) || attempt >= tries || Stopping(s)) break;
    Pause(s, s.ad_retry_msec);
  }
  // "More data" ends the tries but is no success, so a partial list is dropped here and the code
  // itself is returned.
  if (rc != platform::kNerrSuccess) groups.clear();
  return rc;
}

// Asks the machine's accounts whatever the configured source is, and only once; a failed call
// gives an empty name that is not cached, so the next call asks again.
std::string SystemUserFullName(const AccountSettings& s, std::string_view user) {
  const bool cache = s.CacheOn();
  if (cache) {
    std::string cached;
    int flag = 0;
    // A hit needs both a non-zero return and a non-zero flag; otherwise the account itself is
    // asked.
    if (s.id_cache->GetIDCashList(user, &cached, "fn", &flag) != 0 && flag != 0) {
      s.Trace("LogonUser(" + std::string(user) + ") Cache Success.");
      return cached;
    }
  }
  if (!UsableSystemName(user)) return {};
  platform::AccountInfo info;
  if (platform::UserGetInfo(user, &info) != platform::kNerrSuccess) return {};
  if (cache && !info.full_name.empty()) s.id_cache->SetIDCashList(user, info.full_name, "fn");
  return info.full_name;
}

int GetUserHome(const AccountSettings& s, std::string_view user, std::string_view domain, std::string& home) {
  home.clear();
  if (user.empty()) return kAccountFound;
  if (!UsableAccountName(user)) return kAccountNotFound;
  const bool cache = s.CacheOn();
  const AccountBackend backend = s.backend();

  // The own database is read directly and returns before any cache access.
  if (backend == AccountBackend::kAccountDb) {
    AccountRecord record;
    int found = 0;
    const int rc = confirms_user(s, domain, user, "", record, found);
    if (rc == kAccountFound) home = record.home;
    return rc;
  }

  // One key serves both the read and the later write; if they differed, stored folders would never
  // be found again.
  const std::string key = AccountCacheName(s, user, domain);
  if (cache) {
    int flag = 0;
    if (s.id_cache->GetIDCashList(key, &home, "hm", &flag) != 0 && flag != 0) {
      s.Trace("LogonUser(" + std::string(user) + ") Cache Success.");
      return kAccountFound;
    }
    // The failed cache read was given `home` to write to, so any text it left is removed before
    // the source is asked.
    home.clear();
  }

  int rc = kAccountNotFound;
  if (backend == AccountBackend::kLdap) {
    rc = SearchDirectoryUser(s, user, domain, &s.ldap.schema_home, &home);
  } else if (UsableSystemName(user)) {
    const DWORD tries = Tries(s);
    platform::AccountInfo info;
    for (DWORD attempt = 1;; ++attempt) {
      // `info` is shared by all tries but read only after a successful one.
      rc = platform::UserGetInfo(user, &info);
      s.Trace("NetUserGetInfo(" + s.membership + " / " + std::string(user) + ") = " + SystemResultName(rc));
      if (FinalSystemCode(rc) || attempt >= tries || Stopping(s)) break;
      Pause(s, s.ad_retry_msec);
    }
    if (rc == platform::kNerrSuccess) home = info.home;
  }
  // `rc` may hold a directory result or a platform code here, so this test depends on kNerrSuccess
  // and kAccountFound being the same value.
  if (rc != kAccountFound) {
    home.clear();
    return rc;
  }
  // An account without a home folder is still a success but is not stored, so a folder assigned
  // later is seen at the next call instead of after the entry's live time.
  if (cache && !home.empty()) s.id_cache->SetIDCashList(key, home, "hm");
  return kAccountFound;
}

}  // namespace orvel::common
