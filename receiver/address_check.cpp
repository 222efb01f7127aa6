#include "receiver/address_check.h"

#include <vector>

#include "common/alias_lookup.h"
#include "common/mailbox_folder.h"
#include "common/mailing_list.h"
#include "common/service_state.h"
#include "common/use_time.h"
#include "platform/dns/dns_query.h"
#include "platform/text/ascii_case.h"
#include "receiver/account_lookup.h"

namespace orvel::receiver {

using platform::EqualNoCase;
using platform::LowerCopy;

namespace {

// The host rule: the address's domain is a host name inside a local domain.
// The host counts as this machine when one of its addresses is the first
// address of the local domain (which must have a reverse name); in
// recipient mode another address marks it as another host.
void HostRule(const AccountSources& src, const std::string& host, const std::string& local_domain,
              const AddressCheckMode& mode, AddressCheckResult& r, int& found) {
  const int type = src.address_family != 0 ? platform::kDnsTypeAaaa : platform::kDnsTypeA;
  std::vector<std::string> local_addresses;
  std::string local_first;
  std::string reverse = "(\?\?\? host name)";
  if (platform::DnsQuery(local_domain, type, src.dns_servers, local_addresses) ==
          platform::DnsStatus::kFound &&
      !local_addresses.empty()) {
    local_first = local_addresses.front();
    std::vector<std::string> names;
    if (platform::LookupAddressNames(local_first, src.dns_servers, names) !=
            platform::DnsStatus::kFound ||
        names.empty()) {
      src.Trace(" unmatch\n A host address wasn't found from DNS Server. (" + local_domain + ")");
      return;
    }
    reverse = names.front();
  }

  std::string text;
  std::vector<std::string> host_addresses;
  if (platform::DnsQuery(host, type, src.dns_servers, host_addresses) !=
          platform::DnsStatus::kFound ||
      host_addresses.empty()) {
    text += "\n" + host + " (\?\?\?.\?\?\?.\?\?\?.\?\?\?)";
  }
  bool matched = false;
  for (const std::string& address : host_addresses) {
    text += "\n" + host + " (" + address + ") ";
    if (local_first.empty()) continue;
    if (address == local_first) {
      r.domain_flag = 1;
      if (mode.recipient) r.other_host = 0;
      matched = true;
      break;
    }
    if (mode.recipient) {
      r.other_host = 1;
      found = 1;
    }
  }
  text += matched ? " vs " + reverse + " match!!" : " vs " + reverse + " unmatch.\n";
  src.Trace(text);
}

// What the look-up of a user in the account source found.
struct UserLookup {
  int rc = kLookupUserNotFound;
  bool mail_group = false;
  std::vector<std::string> groups;  // the groups to test against the domain
  bool domain_groups = false;       // a group holds "."
  common::AccountRecord record;     // own account database
  bool record_found = false;
  std::string full_name;            // without the brackets; empty when none
  bool has_full_name = false;
};

void LookupInAccountDb(const AccountSources& src, const std::string& user,
                       const std::string& domain, std::string_view local_address, UserLookup& u) {
  int found = 0;
  u.rc = confirms_user(src, domain, user, local_address, u.record, found);
  if (u.rc != kLookupFound) return;
  u.record_found = true;
  u.mail_group = true;
  u.groups.push_back(u.record.group);
  u.domain_groups = u.record.group.find('.') != std::string::npos;
  u.full_name = u.record.full_name;
  u.has_full_name = true;
}

void LookupInDirectory(const AccountSources& src, const std::string& user,
                       const std::string& domain, UserLookup& u) {
  const std::string account = DirectoryCacheAccount(user, domain);
  const bool cache = src.cache_live_time() > 0;
  bool answered = false;
  if (cache) {
    std::string wanted = src.mail_group;
    int flag = 0;
    if (src.id_cache->GetIDCashList(account, &wanted, "gp", &flag) != 0) {
      u.rc = flag != 0 ? kLookupFound : kLookupUserNotFound;
      answered = true;
    }
  }
  if (!answered) {
    u.rc = SearchDirectoryUser(src, user, domain, nullptr, nullptr);
    if (u.rc == kLookupFound && cache && src.id_cache->LockIdCacheUser(account) != 0) {
      src.id_cache->DelIDCashList(account, "gp");
      src.id_cache->AddIDCashList(account, src.mail_group, "gp");
      src.id_cache->UnlockIdCacheUser(account);
    }
  }
  // Directory users are mail users of every domain; there are no domain
  // groups.
  if (u.rc == kLookupFound) u.mail_group = true;
}

void LookupInSystem(const AccountSources& src, const std::string& user, UserLookup& u) {
  const bool cache = src.cache_live_time() > 0;
  if (cache) {
    std::string wanted = src.mail_group;
    int flag = 0;
    if (src.id_cache->GetIDCashList(user, &wanted, "gp", &flag) != 0) {
      // The cached list starts with the mail group for a mail user.
      u.rc = flag != 0 ? kLookupFound : kLookupUserNotFound;
      if (u.rc != kLookupFound) return;
      int mail = 0;
      int dotted = 0;
      int count = 0;
      if (src.id_cache->LockIdCacheUser(user) != 0) {
        count = src.id_cache->CountIDCashList(user, nullptr, "gp", src.mail_group, &mail, &dotted);
      }
      for (int i = 0; i < count; ++i) {
        std::string group;
        if (src.id_cache->LockIdCacheUser(user) == 0) break;
        src.id_cache->ReadIDCashList(user, &group, "gp", i);
        u.groups.push_back(group);
      }
      u.mail_group = mail != 0;
      u.domain_groups = dotted != 0;
      return;
    }
  }
  std::vector<std::string> groups;
  u.rc = SystemUserGroups(src, user, groups);
  if (u.rc != kLookupFound) return;
  for (const std::string& group : groups) {
    src.Trace(user + "'s Local group check=(\"" + src.mail_group + "\" vs. \"" + group + "\") ");
    if (EqualNoCase(group, src.mail_group)) u.mail_group = true;
    if (group.find('.') != std::string::npos) u.domain_groups = true;
  }
  u.groups = groups;
  if (cache && src.id_cache->LockIdCacheUser(user) != 0) {
    // The mail group first (as the setting spells it), so that a fresh
    // list answers "exists" by its first line.
    std::vector<std::string> ordered;
    if (u.mail_group) ordered.push_back(src.mail_group);
    for (const std::string& g : groups) {
      if (!EqualNoCase(g, src.mail_group)) ordered.push_back(g);
    }
    src.id_cache->DelIDCashList(user, "gp");
    for (const std::string& g : ordered) src.id_cache->AddIDCashList(user, g, "gp");
    src.id_cache->UnlockIdCacheUser(user);
  }
}

const char* LookupFailureText(int rc) {
  switch (rc) {
    case kLookupUserNotFound: return " User not found.(";
    case kLookupAccessDenied: return " Access denied.(";
    default: return " Other error.(";
  }
}

}  // namespace

int IsSubdomainOf(std::string_view domain, std::string_view local_domain) {
  if (domain.empty() || local_domain.empty() || domain.size() <= local_domain.size()) return 0;
  return EqualNoCase(domain.substr(domain.size() - local_domain.size()), local_domain) ? 1 : 0;
}

int CheckAddress(const AccountSources& src, std::string& address, std::string_view local_address,
                 const AddressCheckMode& mode, AddressCheckResult& r) {
  r = AddressCheckResult{};
  src.Trace("Check " + std::string(mode.recipient ? "RCPT TO" : "MAIL FROM") +
            " address = " + address);
  if (src.mailbox == nullptr || address.size() > kMaxCheckedAddress) return 0;
  const common::MailboxSettings& mb = *src.mailbox;

  // Aliases: the local part (with the domain) may name another address.
  int alias = 0;
  {
    const std::size_t at = address.find('@');
    std::string name = address.substr(0, at);
    const std::string domain = at == std::string::npos ? std::string() : address.substr(at + 1);
    if (common::GetAliases(name, domain, &r.route) != 0) {
      alias = 1;
      address = name;
      src.Trace("\t-> aliases = " + address);
    } else {
      r.route.clear();
    }
  }

  // Domain: local, and served on the address the client connected to.
  int found = 0;
  const std::size_t at = address.find('@');
  const bool has_domain = at != std::string::npos;
  const std::string user = address.substr(0, at);
  const std::string domain = has_domain ? LowerCopy(address.substr(at + 1)) : std::string();
  if (address.empty()) {
    r.domain_flag = 0;
  } else if (!has_domain) {
    r.domain_flag = 1;
  } else if (mb.domain_names_are_local.empty()) {
    src.Trace(" unmatch");
  } else {
    for (const std::string& entry : mb.domain_names_are_local) {
      const std::string local = LowerCopy(entry);
      common::DebugPrint("domain check status = \"%s\" vs. \"%s\"\n", domain.c_str(), local.c_str());
      if (local == domain) {
        const std::string smtp_ip = DomainSmtpIP(domain);
        const bool served = ServedOnAddress(smtp_ip, local_address);
        if (served) r.domain_flag = 1;
        src.Trace("Permission address check=(\"" + domain + ":" + smtp_ip + "\" vs. \"" +
                  std::string(local_address) + "\") " + (served ? " match!!" : " unmach"));
        break;
      }
      if (IsSubdomainOf(domain, local) != 0) {
        HostRule(src, domain, local, mode, r, found);
        if (r.domain_flag != 0) break;
        continue;
      }
      src.Trace(" unmatch");
    }
  }

  r.full_name.clear();
  UserLookup u;
  bool usage_ok = true;
  if (r.domain_flag == 0) {
    // A foreign address that an alias gave counts as found.
    if (r.other_host == 0) {
      r.alias_flag = alias;
      if (alias != 0) {
        found = 1;
        r.domain_flag = 1;
      }
    }
  } else if (r.other_host == 0) {
    switch (src.backend()) {
      case AccountBackend::kAccountDb:
        LookupInAccountDb(src, user, domain, local_address, u);
        break;
      case AccountBackend::kLdap:
        LookupInDirectory(src, user, domain, u);
        break;
      case AccountBackend::kSystem:
        LookupInSystem(src, user, u);
        break;
    }
    src.Trace("user check status(1) = " + std::string(u.rc == kLookupFound ? "" : "not ") +
              "found local group (" + std::to_string(u.rc) + ")");

    if (u.rc == kLookupFound) {
      // The mail group, and the domain among the domain groups.
      bool domain_ok = !u.domain_groups || !has_domain;
      std::string matched_name = has_domain ? domain : u.record.group;
      if (!domain_ok) {
        for (const std::string& group : u.groups) {
          const std::string smtp_ip = DomainSmtpIP(group);
          const bool served = ServedOnAddress(smtp_ip, local_address);
          std::string line = user + " Permission address check=(\"" + group + ":" + smtp_ip +
                             "\" vs. \"" + std::string(local_address) + "\") ";
          if (served) {
            line += " mach!!";
            src.Trace(line);
            src.Trace(user + "'s Local group check=(\"" + group + "\" vs. \"" + domain + "\")");
            if (EqualNoCase(group, domain)) {
              domain_ok = true;
              matched_name = group;
              break;
            }
          } else {
            src.Trace(line + " unmach");
          }
        }
      }
      if (u.mail_group && domain_ok) {
        found = 1;
        switch (src.backend()) {
          case AccountBackend::kAccountDb:
            r.full_name = "<" + u.full_name + ">";
            break;
          case AccountBackend::kSystem:
            r.full_name = "<" + SystemUserFullName(src, user) + ">";
            break;
          case AccountBackend::kLdap:
            break;
        }
        src.Trace("<" + matched_name + "> match!!");
        const std::string mailbox_domain = has_domain ? domain : u.record.group;
        if (alias == 0 && common::CheckUserSmtpFile(mb, user, mailbox_domain) != 0) {
          found = 0;
          src.Trace(" prohibit");
        }
        if (!mode.recipient && common::CheckUseTime(mb, user, mailbox_domain) == 0) {
          usage_ok = false;
        }
      } else {
        src.Trace("<" + matched_name + "> unmatch\n");
      }
    }

    // Mailing lists, when no user was found.
    if (found == 0) {
      int request = 0;
      std::string list_address = address;
      int is_list = common::FindList(list_address, &request);
      if (is_list == 0 && has_domain) {
        list_address = user;
        is_list = common::FindList(list_address, &request);
      }
      if (is_list != 0) {
        found = 1;
        if (mode.recipient && mode.want_list && request == 0) r.list_flag = 1;
        if (!mode.recipient && common::GetListNoFrom(list_address) != 0) found = 0;
      }
      if (found != 0) {
        src.Trace(std::string("user check status(2) = found ") +
                  (mode.want_list ? "Lists" : "Aliases"));
      } else if (u.rc != kLookupFound) {
        r.full_name.clear();
        src.Trace("user check status(2) =" + std::string(LookupFailureText(u.rc)) +
                  std::to_string(u.rc) + ")");
      } else {
        src.Trace(std::string("user check status(2) = not found ") +
                  (mode.want_list ? "Lists" : "Aliases"));
      }
    }
  }

  // An own-database user named without a domain takes the record's group.
  if (!has_domain && u.record_found && !u.record.group.empty()) {
    address += '@';
    address += u.record.group;
  }
  const bool ok = found != 0 && r.domain_flag != 0 && usage_ok && (src.have_domain != 0 || has_domain);
  return ok ? 1 : 0;
}

int CheckAddress(std::string& address, std::string* route, std::string_view local_address,
                 int* domain_flag, int* other_host, int* list_flag, int* alias_flag,
                 std::string* full_name, std::uint32_t tag) {
  const AccountSources src = ReceiverAccounts(tag);
  AddressCheckMode mode;
  mode.recipient = other_host != nullptr;
  mode.want_list = list_flag != nullptr;
  AddressCheckResult r;
  const int result = CheckAddress(src, address, local_address, mode, r);
  if (route != nullptr) *route = r.route;
  if (domain_flag != nullptr) *domain_flag = r.domain_flag;
  if (other_host != nullptr) *other_host = r.other_host;
  if (list_flag != nullptr) *list_flag = r.list_flag;
  if (alias_flag != nullptr) *alias_flag = r.alias_flag;
  if (full_name != nullptr) *full_name = r.full_name;
  return result;
}

}  // namespace orvel::receiver
