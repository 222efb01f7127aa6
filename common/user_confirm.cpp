/*
 * Decides whether a client's user name and password are accepted, and finds an account's home
 * folder. CheckUser filters the name, then asks the one source that user_manager and ldap_flag
 * select: the directory, the machine's accounts, or the account database by way of confirms_user.
 * The verdict then passes failure counting, the marker file and the hours of use, in that order;
 * the last two can still turn an acceptance into a refusal. Passwords and home folders share one
 * cache, kept apart by the tags "pw" and "hm".
 */
#include "common/user_confirm.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/domain_ip.h"
#include "common/mailbox_folder.h"
#include "common/service_state.h"
#include "common/use_time.h"
#include "mirror/reserved_name.h"
#include "platform/accounts/account_lookup.h"
#include "platform/accounts/logon.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"
#include "platform/registry/registry.h"

namespace orvel::common {
namespace {

constexpr std::string_view kDomainKeyBase = "SOFTWARE\\ORVEL\\ZEB\\Domain\\";

void Trace(const UserConfirmSettings& s, const std::string& text) {
  if (s.trace) s.trace(text);
}

bool IsLocal(const std::vector<std::string>& local_domains, std::string_view domain) {
  for (const std::string& local : local_domains)
    if (platform::NameEqualNoCase(local, domain)) return true;
  return false;
}

// The domain of a user name without one: the domain served on the local
// address the client reached.
std::string DomainByAddress(const UserConfirmSettings& s, std::string_view local_ip) {
  // Only the name of the address key is filled in; the other mailbox settings keep their defaults
  // for this look-up.
  MailboxSettings m;
  m.domain_ip_key = s.domain_ip_key;
  std::string domain;
  GetDomainByIP(m, local_ip, domain);
  return domain;
}

void PauseMs(const UserConfirmSettings& s, DWORD ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The wait is cut into sleeps of at most 50 ms so that a stop request ends it early: a pause of
  // 1000 ms looks at the stop flag about twenty times.
  while (std::chrono::steady_clock::now() < until) {
    if (s.ldap.stop != nullptr && s.ldap.stop->load()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(ms, 50)));
  }
}

std::string LdapServer(const UserConfirmSettings& s) {
  return s.membership.empty() ? std::string("localhost") : s.membership;
}

// The hours of use, from the usetime file of the user's mailbox folder.
bool UseTimeAllows(const UserConfirmSettings& s, const std::string& folder) {
  // Without a mailbox folder or a file name there are no hours to check, and use is allowed.
  if (folder.empty() || s.use_time_file.empty()) return true;
  const std::tm now = s.local_now ? s.local_now() : [] {
    std::tm tm{};
    const std::time_t t = std::time(nullptr);
    localtime_r(&t, &tm);
    return tm;
  }();
  return UseTimeFileAllows(MailboxFile(folder, s.use_time_file), now) != 0;
}

}  // namespace

ClientUserName SplitClientUserName(std::string_view user, bool percent_separator) {
  ClientUserName out;
  // An "@" wins even when a "%" stands before it: "a%b@c" gives the account "a%b" and the domain
  // "c", while "a%c" gives "a" and "c".
  std::size_t cut = user.find('@');
  if (cut == std::string_view::npos && percent_separator) cut = user.find('%');
  if (cut == std::string_view::npos) {
    out.account = std::string(user);
    return out;
  }
  out.account = std::string(user.substr(0, cut));
  out.domain = std::string(user.substr(cut + 1));
  // Set even when nothing follows the separator, so "joe@" counts as a name with a domain and its
  // empty domain is checked instead of being passed over.
  out.has_domain = true;
  return out;
}

int IsAcceptableClientUser(std::string_view user, const std::vector<std::string>& local_domains,
                           bool percent_separator) {
  const ClientUserName name = SplitClientUserName(user, percent_separator);
  const platform::SafeNameRules rules{.max_length = kMaxClientAccount};
  if (!platform::IsSafeName(name.account, rules)) return 0;
  // A second separator would make the domain part name another place.
  if (name.domain.find_first_of("@%") != std::string::npos) return 0;
  if (name.has_domain) {
    if (!platform::IsSafeName(name.domain, rules)) return 0;
    if (!IsLocal(local_domains, name.domain)) return 0;
  }
  return 1;
}

int confirms_user(const UserConfirmSettings& s, std::string_view domain, std::string_view account,
                  std::string_view local_ip, AccountRecord& record, std::string* found_domain) {
  record = AccountRecord{};
  if (found_domain != nullptr) found_domain->clear();
  std::vector<std::string> domains;
  if (!domain.empty()) {
    domains.emplace_back(domain);
  } else {
    domains = s.domain_names_are_local;
  }
  if (domains.empty() || account.empty()) return kConfirmNotFound;

  // The first domain that holds the account wins, so the order of the local domains decides
  // between accounts of the same name.
  for (const std::string& d : domains) {
    // The domain becomes part of a registry key and of a file path below, so a name that is not
    // plain is skipped before either is built.
    if (!platform::IsSafeName(d)) continue;
    if (s.restrict_by_local_address && !local_ip.empty()) {
      const std::optional<std::string> list = platform::RegReadString(
          std::string(kDomainKeyBase) + s.domain_ip_key, mirror::WithReservedPrefix(d));
      // A missing or empty address list leaves the domain open to every address; only a filled
      // list without the client's local address rules it out.
      if (list && !list->empty() && !AddressListHolds(*list, local_ip)) continue;
    }
    const std::filesystem::path file = AccountDbPath(s.account_db_folder, d);
    DebugPrint("confirms_user()fopen()=%08x:mDB=[%s]\n", file.empty() ? 0u : 1u, file.c_str());
    if (FindAccountRecord(file, account, record) == 1) {
      if (found_domain != nullptr) *found_domain = d;
      return 0;
    }
  }
  // Clears whatever the searches may have left, so the not-found code never comes with a filled
  // record.
  record = AccountRecord{};
  return kConfirmNotFound;
}

int GetUserHome(const UserConfirmSettings& s, std::string_view account, std::string_view domain,
                std::string& home) {
  home.clear();
  // An empty account counts as found, with an empty home; callers must not take 0 alone as proof
  // that a folder was named.
  if (account.empty()) return 0;
  const platform::SafeNameRules rules{.max_length = kMaxClientAccount};
  if (!platform::IsSafeName(account, rules)) return kConfirmNotFound;

  if (s.user_manager == 0) {
    AccountRecord record;
    // The empty local address switches off the address check in confirms_user, so the home is
    // found whichever address the domain is served on.
    const int rc = confirms_user(s, domain, account, {}, record);
    if (rc == 0) home = record.home;
    return rc;
  }

  const std::string cache_key = JoinUserDomain(account, domain);
  if (s.id_cache != nullptr) {
    std::string cached;
    int found = 0;
    // Both the return value and the found flag must be 1; otherwise the account source is asked as
    // if there were no cache.
    if (s.id_cache->GetIDCashList(cache_key, &cached, "hm", &found) == 1 && found == 1) {
      Trace(s, "LogonUser(" + std::string(account) + ") Cache Success.");
      home = cached;
      return 0;
    }
  }

  if (s.ldap_flag != 0) {
    LdapQuery query;
    query.server = LdapServer(s);
    query.port = s.ldap_port;
    query.domain = std::string(domain);
    query.base_dn = LdapDomainBaseDN(s.ldap, domain);
    query.bind_id = s.ldap.admin_id;
    query.password = s.ldap.admin_password;
    query.filter = LdapUserFilter(s.ldap, account);
    query.wanted_attribute = s.ldap.schema_home;
    // A setting of 0 still gives one attempt.
    const DWORD attempts = std::max<DWORD>(s.ad_retry_time, 1);
    for (DWORD i = 0; i < attempts; ++i) {
      query.output.clear();
      const int rc = SearchLDAP(&query, s.ldap);
      if (rc == kLdapFound) {
        home = query.output;
        if (s.id_cache != nullptr) s.id_cache->SetIDCashList(cache_key, home, "hm");
        return 0;
      }
      // A missing entry and a failed connection are final and end the loop at once; only other
      // failures are tried again.
      if (rc == kLdapNoEntry) return kConfirmNotFound;
      if (rc == kLdapNoConnection) return -1;
      // Pauses only between attempts, so three attempts make two pauses and the last failure is
      // reported without delay.
      if (i + 1 < attempts) PauseMs(s, s.ldap.retry_msec);
    }
    return -1;
  }

  // The machine's own accounts.
  const DWORD attempts = std::max<DWORD>(s.ad_retry_time, 1);
  int rc = platform::kAccountDatabaseError;
  for (DWORD i = 0; i < attempts; ++i) {
    platform::AccountInfo info;
    rc = platform::UserGetInfo(account, &info);
    std::string word;
    switch (rc) {
      case platform::kNerrSuccess: word = "NERR_Success"; break;
      case platform::kErrorAccessDenied: word = "ERROR_ACCESS_DENIED"; break;
      case platform::kNerrUserNotFound: word = "NERR_UserNotFound"; break;
      default: word = "NERR_Other " + std::to_string(rc); break;
    }
    Trace(s, "NetUserGetInfo(" + std::string(account) + " / " + std::string(domain) + ") = " + word);
    DebugPrint("NetUserGetInfo(%.*s / %.*s) = %s\n", static_cast<int>(account.size()), account.data(),
               static_cast<int>(domain.size()), domain.data(), word.c_str());
    if (rc == platform::kNerrSuccess) {
      home = info.home;
      if (s.id_cache != nullptr) s.id_cache->SetIDCashList(cache_key, home, "hm");
      return 0;
    }
    // Refused access and an unknown user are returned at once. Other errors are retried, and the
    // code of the last attempt is what the caller gets.
    if (rc == platform::kErrorAccessDenied || rc == platform::kNerrUserNotFound) return rc;
    if (i + 1 < attempts) PauseMs(s, s.ad_retry_msec);
  }
  return rc;
}

// Each branch sets a provisional result and may complete the user name; the mailbox folder,
// failure count, marker and hours that follow depend on both, so a new account source should fall
// through to them and not return early.
int CheckUser(const UserConfirmSettings& s, std::string& user, std::string_view password,
              std::string_view local_ip, std::string_view client_ip) {
  int result = kCheckUserAccepted;
  // Kept because it is needed twice: a name that fails here is also never handed to mailbox_folder
  // below, so its folder stays empty.
  const bool acceptable = IsAcceptableClientUser(user, s.domain_names_are_local) == 1;

  if (!acceptable || password.empty()) {
    // Nothing to ask a source about: an empty password would be an
    // anonymous bind or an empty comparison, and a name that is not one of
    // ours must not reach a file, key or filter.
    result = kCheckUserRefused;
  } else if (s.user_manager != 0 && s.ldap_flag != 0) {
    ClientUserName name = SplitClientUserName(user);
    std::string domain = name.has_domain ? name.domain : DomainByAddress(s, local_ip);
    bool decided = false;
    if (s.id_cache != nullptr) {
      std::string presented(password);
      int found = 0;
      // A return of 1 settles the login either way: found set to 1 accepts, any other value
      // refuses without asking the directory. Any other return leaves the question to the
      // directory.
      if (s.id_cache->GetIDCashList(JoinUserDomain(name.account, domain), &presented, "pw", &found) == 1) {
        result = found == 1 ? kCheckUserAccepted : kCheckUserRefused;
        if (found == 1) Trace(s, "LogonUser(" + name.account + ") Cache Success.");
        decided = true;
      }
    }
    if (!decided) {
      LdapQuery query;
      query.server = LdapServer(s);
      query.port = s.ldap_port;
      query.domain = domain;
      query.bind_id = name.account;
      query.password = std::string(password);
      if (CheckLDAPUser(query, s.ldap) != 0) {
        result = kCheckUserAccepted;
        // Only a password the directory has just confirmed is stored, under the same account and
        // domain key that the look-up above uses.
        if (s.id_cache != nullptr)
          s.id_cache->SetIDCashList(JoinUserDomain(name.account, domain), password, "pw");
      } else {
        result = kCheckUserRefused;
      }
    }
    // A "%" separator comes back as "@".
    if (name.has_domain) user = name.account + "@" + name.domain;
  } else if (s.user_manager != 0) {
    bool decided = false;
    if (s.id_cache != nullptr) {
      std::string presented(password);
      int found = 0;
      // The key here is the user name as the client gave it, unlike the directory branch, which
      // joins account and domain. The store after a successful logon must use the same form.
      if (s.id_cache->GetIDCashList(user, &presented, "pw", &found) == 1) {
        result = found == 1 ? kCheckUserAccepted : kCheckUserRefused;
        if (found == 1) Trace(s, "LogonUser(" + user + ") Cache Success.");
        decided = true;
      }
    }
    if (!decided) {
      // The machine's accounts have no domain: a local domain given with the
      // name only chooses the mailbox.
      const std::string account = SplitClientUserName(user).account;
      Trace(s, "LogonUser(" + user + ") start.");
      const int rc = platform::LogonUser(account, password, s.mail_group);
      if (rc == platform::kLogonSuccess) {
        Trace(s, "LogonUser(" + user + ") Success.");
        result = kCheckUserAccepted;
        if (s.id_cache != nullptr) s.id_cache->SetIDCashList(user, password, "pw");
      } else {
        Trace(s, "LogonUser(" + user + ") Fail. GetLastError() = " + std::to_string(rc));
        // A failed logon with code 0 would read as kCheckUserAccepted, so it becomes
        // kCheckUserRefused; other codes reach the caller unchanged.
        result = rc == 0 ? kCheckUserRefused : rc;
      }
    }
  } else {
    result = kCheckUserRefused;
    ClientUserName name = SplitClientUserName(user);
    // When the address yields no domain, the empty name makes confirms_user search the local
    // domains in order.
    std::string domain = name.has_domain ? name.domain : DomainByAddress(s, local_ip);
    DebugPrint("confirms_user(mDom = %s, user = %s)\n", domain.c_str(), name.account.c_str());
    AccountRecord record;
    std::string found_domain;
    if (confirms_user(s, domain, name.account, local_ip, record, &found_domain) == 0) {
      // The name is completed even if the password turns out wrong, so that the folder found below
      // is that of the account that was tried.
      user = name.account + "@" + found_domain;
      if (record.password == password) result = kCheckUserAccepted;
    }
  }

  // The mailbox folder of the (possibly completed) user name: failures
  // count there, and the markers and the hours of use are read there.
  std::string folder;
  if (acceptable && s.mailbox_folder) {
    // A name without a mailbox leaves the folder empty, which skips the marker and the hours of
    // use.
    if (!s.mailbox_folder(user, local_ip, folder)) folder.clear();
  }

  if (s.lockout != nullptr && s.lockout->auth_lock_out != 0) {
    if (result == kCheckUserRefused) {
      CountLockout(*s.lockout, client_ip, folder, 1);
      // Asked after the failure has been counted, so that the attempt that reaches the limit can
      // itself be answered as locked out.
      if (HiddenMyIP(*s.lockout, client_ip, 1) == 1) result = kCheckUserLockedOut;
    } else if (!folder.empty()) {
      CountLockout(*s.lockout, client_ip, folder, 0);
    }
  }

  // Comes after the counting, so a right password refused because of the marker is not counted as
  // a failed login. A lock-out is left as it is, since a plain refusal would hide from the caller
  // that the client is blocked.
  if (!s.off_marker.empty() && !folder.empty() && result != kCheckUserLockedOut) {
    std::error_code ec;
    if (std::filesystem::exists(MailboxFile(folder, s.off_marker), ec)) result = kCheckUserRefused;
  }

  // Like the marker, the hours can only refuse: they never lift an earlier refusal, and they keep
  // a lock-out result.
  if (result != kCheckUserLockedOut && !UseTimeAllows(s, folder)) result = kCheckUserRefused;
  return result;
}

}  // namespace orvel::common
