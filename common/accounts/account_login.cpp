// The password check of the mail readers (CheckUser) and the user names
// their clients give.
#include <algorithm>

#include "common/accounts/accounts.h"
#include "common/accounts/secret_text.h"
#include "common/mailbox/domain_ip.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailbox/mailbox_markers.h"
#include "common/mailbox/use_time.h"
#include "common/service/service_state.h"
#include "platform/accounts/logon.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"

namespace orvel::common {
namespace {

bool IsLocal(const std::vector<std::string>& local_domains, std::string_view domain) {
  return std::any_of(local_domains.begin(), local_domains.end(),
                     [&](const std::string& local) { return platform::NameEqualNoCase(local, domain); });
}

// The domain of a user name without one: the domain served on the local
// address the client reached.
std::string DomainByAddress(const AccountSettings& s, std::string_view local_ip) {
  MailboxSettings m;
  m.domain_ip_key = s.domain_ip_key;
  std::string domain;
  GetDomainByIP(m, local_ip, domain);
  return domain;
}

// The hours of use, from the usetime file of the user's mailbox folder.
bool UseTimeAllows(const AccountSettings& s, const std::string& folder) {
  if (folder.empty() || s.use_time_file.empty()) return true;
  const std::tm now = s.local_now ? s.local_now() : [] {
    std::tm tm{};
    const std::time_t t = std::time(nullptr);
    localtime_r(&t, &tm);
    return tm;
  }();
  return UseTimeFileAllows(MailboxFile(folder, s.use_time_file), now) != 0;
}

// A fresh "pw" entry decides: 1 accepted, 0 refused, -1 no entry.
int CachedPassword(const AccountSettings& s, const std::string& key, std::string_view user,
                   std::string_view password) {
  if (!s.CacheOn()) return -1;
  std::string presented(password);
  int found = 0;
  const int hit = s.id_cache->GetIDCashList(key, &presented, "pw", &found);
  WipeSecret(presented);
  if (hit != 1) return -1;
  if (found == 1) s.Trace("LogonUser(" + std::string(user) + ") Cache Success.");
  return found == 1 ? 1 : 0;
}

void RememberPassword(const AccountSettings& s, const std::string& key, std::string_view password) {
  if (s.CacheOn()) s.id_cache->SetIDCashList(key, password, "pw");
}

int CheckDirectoryPassword(const AccountSettings& s, std::string& user, std::string_view password,
                           std::string_view local_ip) {
  const ClientUserName name = SplitClientUserName(user);
  const std::string domain = name.has_domain ? name.domain : DomainByAddress(s, local_ip);
  const std::string key = AccountCacheName(s, name.account, domain);
  int result = kCheckUserRefused;
  if (const int cached = CachedPassword(s, key, name.account, password); cached >= 0) {
    result = cached == 1 ? kCheckUserAccepted : kCheckUserRefused;
  } else {
    LdapQuery query;
    query.server = s.membership.empty() ? std::string("localhost") : s.membership;
    query.port = s.ldap_port;
    query.domain = domain;
    query.bind_id = name.account;
    query.password = std::string(password);
    if (CheckLDAPUser(query, s.ldap) != 0) {
      result = kCheckUserAccepted;
      RememberPassword(s, key, password);
    }
    WipeSecret(query.password);
  }
  // A "%" separator comes back as "@".
  if (name.has_domain) user = name.account + "@" + name.domain;
  return result;
}

int CheckSystemPassword(const AccountSettings& s, const std::string& user, std::string_view password) {
  // The machine's accounts have no domain: a local domain given with the
  // name only chooses the mailbox.
  const std::string account = SplitClientUserName(user).account;
  const std::string key = AccountCacheName(s, account, "");
  if (const int cached = CachedPassword(s, key, user, password); cached >= 0) {
    return cached == 1 ? kCheckUserAccepted : kCheckUserRefused;
  }
  s.Trace("LogonUser(" + user + ") start.");
  const int rc = platform::LogonUser(account, password, s.mail_group);
  if (rc == platform::kLogonSuccess) {
    s.Trace("LogonUser(" + user + ") Success.");
    RememberPassword(s, key, password);
    return kCheckUserAccepted;
  }
  s.Trace("LogonUser(" + user + ") Fail. GetLastError() = " + std::to_string(rc));
  return rc == 0 ? kCheckUserRefused : rc;
}

int CheckAccountDbPassword(const AccountSettings& s, std::string& user, std::string_view password,
                           std::string_view local_ip) {
  const ClientUserName name = SplitClientUserName(user);
  const std::string domain = name.has_domain ? name.domain : DomainByAddress(s, local_ip);
  DebugPrint("confirms_user(mDom = %s, user = %s)\n", domain.c_str(), name.account.c_str());
  AccountRecord record;
  int found = 0;
  std::string found_domain;
  int result = kCheckUserRefused;
  if (confirms_user(s, domain, name.account, local_ip, record, found, &found_domain) == kAccountFound) {
    user = name.account + "@" + found_domain;
    if (SecretEqual(record.password, password)) result = kCheckUserAccepted;
  }
  WipeSecret(record.password);
  return result;
}

// The steps after the source's answer: the failure count (or its
// clearing), the off marker and the hours of use, all read in the mailbox
// folder of the (possibly completed) user name.
int FinishCheck(const AccountSettings& s, const std::string& user, bool acceptable, int result,
                std::string_view local_ip, std::string_view client_ip) {
  std::string folder;
  if (acceptable && s.mailbox_folder) {
    if (!s.mailbox_folder(user, local_ip, folder)) folder.clear();
  }

  if (s.lockout != nullptr && s.lockout->auth_lock_out != 0) {
    if (result == kCheckUserRefused) {
      CountLockout(*s.lockout, client_ip, folder, 1);
      if (HiddenMyIP(*s.lockout, client_ip, 1) == 1) result = kCheckUserLockedOut;
    } else if (!folder.empty()) {
      CountLockout(*s.lockout, client_ip, folder, 0);
    }
  }

  if (!s.off_marker.empty() && !folder.empty() && result != kCheckUserLockedOut) {
    if (HasMailboxMarker(folder, s.off_marker)) result = kCheckUserRefused;
  }

  if (result != kCheckUserLockedOut && !UseTimeAllows(s, folder)) result = kCheckUserRefused;
  return result;
}

// True when the source knows the user as a mail user (machine accounts: a
// member of the mail group); the name is completed as CheckUser completes
// it.
bool AccountExists(const AccountSettings& s, std::string& user, std::string_view local_ip) {
  const ClientUserName name = SplitClientUserName(user);
  switch (s.backend()) {
    case AccountBackend::kAccountDb: {
      const std::string domain = name.has_domain ? name.domain : DomainByAddress(s, local_ip);
      AccountRecord record;
      int found = 0;
      std::string found_domain;
      const bool exists =
          confirms_user(s, domain, name.account, local_ip, record, found, &found_domain) == kAccountFound;
      WipeSecret(record.password);
      if (exists) user = name.account + "@" + found_domain;
      return exists;
    }
    case AccountBackend::kLdap: {
      const std::string domain = name.has_domain ? name.domain : DomainByAddress(s, local_ip);
      const bool exists = SearchDirectoryUser(s, name.account, domain, nullptr, nullptr) == kAccountFound;
      if (name.has_domain) user = name.account + "@" + name.domain;
      return exists;
    }
    case AccountBackend::kSystem: {
      const MailUser u = LookUpMailUser(s, name.account, "", local_ip);
      return u.rc == kAccountFound && u.mail_group;
    }
  }
  return false;
}

}  // namespace

ClientUserName SplitClientUserName(std::string_view user, bool percent_separator) {
  ClientUserName out;
  std::size_t cut = user.find('@');
  if (cut == std::string_view::npos && percent_separator) cut = user.find('%');
  if (cut == std::string_view::npos) {
    out.account = std::string(user);
    return out;
  }
  out.account = std::string(user.substr(0, cut));
  out.domain = std::string(user.substr(cut + 1));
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

int CheckUser(const AccountSettings& s, std::string& user, std::string_view password,
              std::string_view local_ip, std::string_view client_ip) {
  int result = kCheckUserRefused;
  const bool acceptable = IsAcceptableClientUser(user, s.domain_names_are_local) == 1;

  // Nothing to ask a source about: an empty password would be an anonymous
  // bind or an empty comparison, and a name that is not one of ours must
  // not reach a file, key or filter.
  if (acceptable && !password.empty()) {
    switch (s.backend()) {
      case AccountBackend::kLdap:
        result = CheckDirectoryPassword(s, user, password, local_ip);
        break;
      case AccountBackend::kSystem:
        result = CheckSystemPassword(s, user, password);
        break;
      case AccountBackend::kAccountDb:
        result = CheckAccountDbPassword(s, user, password, local_ip);
        break;
    }
  }
  return FinishCheck(s, user, acceptable, result, local_ip, client_ip);
}

int CheckUserWithProof(const AccountSettings& s, std::string& user, bool proven, std::string_view local_ip,
                       std::string_view client_ip) {
  int result = kCheckUserRefused;
  const bool acceptable = IsAcceptableClientUser(user, s.domain_names_are_local) == 1;
  if (acceptable && proven && AccountExists(s, user, local_ip)) result = kCheckUserAccepted;
  return FinishCheck(s, user, acceptable, result, local_ip, client_ip);
}

}  // namespace orvel::common
