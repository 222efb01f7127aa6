#include "receiver/address_check.h"

#include <vector>

#include "common/lists/alias_lookup.h"
#include "common/lists/mailing_list.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailbox/use_time.h"
#include "common/service/service_state.h"
#include "platform/dns/dns_query.h"
#include "platform/text/ascii_case.h"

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
    if (platform::LookupAddressNames(local_first, src.dns_servers, names) != platform::DnsStatus::kFound ||
        names.empty()) {
      src.Trace(" unmatch\n A host address wasn't found from DNS Server. (" + local_domain + ")");
      return;
    }
    reverse = names.front();
  }

  std::string text;
  std::vector<std::string> host_addresses;
  if (platform::DnsQuery(host, type, src.dns_servers, host_addresses) != platform::DnsStatus::kFound ||
      host_addresses.empty()) {
    text += "\n" + host + " (\?\?\?.\?\?\?.\?\?\?.\?\?\?)";
  }
  bool matched = false;
  for (const std::string& address : host_addresses) {
    text.append("\n").append(host).append(" (").append(address).append(") ");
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

const char* LookupFailureText(int rc) {
  switch (rc) {
    case common::kAccountNotFound:
      return " User not found.(";
    case common::kAccountAccessDenied:
      return " Access denied.(";
    default:
      return " Other error.(";
  }
}

// Aliases: the local part (with the domain) may name another address,
// which replaces `address`. 1 when an alias matched.
int ResolveAlias(const AccountSources& src, std::string& address, AddressCheckResult& r) {
  const std::size_t at = address.find('@');
  std::string name = address.substr(0, at);
  const std::string domain = at == std::string::npos ? std::string() : address.substr(at + 1);
  if (common::GetAliases(name, domain, &r.route) == 0) {
    r.route.clear();
    return 0;
  }
  address = name;
  src.Trace("\t-> aliases = " + address);
  return 1;
}

// The domain: local, and served on the address the client connected to
// (r.domain_flag), or a host inside a local domain (the host rule).
void CheckDomain(const AccountSources& src, const std::string& address, const std::string& domain,
                 std::string_view local_address, const AddressCheckMode& mode, AddressCheckResult& r,
                 int& found) {
  if (address.empty()) {
    r.domain_flag = 0;
    return;
  }
  if (address.find('@') == std::string::npos) {
    r.domain_flag = 1;
    return;
  }
  const common::MailboxSettings& mb = *src.mailbox;
  if (mb.domain_names_are_local.empty()) {
    src.Trace(" unmatch");
    return;
  }
  for (const std::string& entry : mb.domain_names_are_local) {
    const std::string local = LowerCopy(entry);
    common::DebugPrint("domain check status = \"%s\" vs. \"%s\"\n", domain.c_str(), local.c_str());
    if (local == domain) {
      const std::string smtp_ip = common::DomainAddressList(src, domain);
      const bool served = common::ServedOnAddress(smtp_ip, local_address);
      if (served) r.domain_flag = 1;
      src.Trace(common::AddressCheckTrace({}, domain, smtp_ip, local_address, served ? "match!!" : "unmach"));
      return;
    }
    if (IsSubdomainOf(domain, local) != 0) {
      HostRule(src, domain, local, mode, r, found);
      if (r.domain_flag != 0) return;
      continue;
    }
    src.Trace(" unmatch");
  }
}

// The user and (lower-cased) domain parts of a checked address.
struct LocalName {
  const std::string& user;
  const std::string& domain;
  bool has_domain;
};

// The user in the account source: its mail group and the domain among its
// domain groups, the mailbox's SMTP-off marker and (senders) its usage
// times. Sets `found` when the user is found and clears it when its SMTP is
// off (a host rule may have set it before); `u` keeps the look-up for the
// caller.
void CheckLocalUser(const AccountSources& src, const LocalName& name, std::string_view local_address,
                    const AddressCheckMode& mode, bool alias, common::MailUser& u, AddressCheckResult& r,
                    int& found, bool& usage_ok) {
  u = common::LookUpMailUser(src, name.user, name.domain, local_address);
  if (u.rc != common::kAccountFound) return;
  // The mail group, and the domain among the domain groups.
  std::string matched_name = name.has_domain ? name.domain : u.record.group;
  const bool domain_ok =
      common::MailUserServesDomain(src, u, name.user, name.domain, local_address, &matched_name);
  if (!u.mail_group || !domain_ok) {
    src.Trace("<" + matched_name + "> unmatch\n");
    return;
  }
  found = 1;
  switch (src.backend()) {
    case common::AccountBackend::kAccountDb:
      r.full_name = "<" + u.record.full_name + ">";
      break;
    case common::AccountBackend::kSystem:
      r.full_name = "<" + common::SystemUserFullName(src, name.user) + ">";
      break;
    case common::AccountBackend::kLdap:
      break;
  }
  src.Trace("<" + matched_name + "> match!!");
  const std::string mailbox_domain = name.has_domain ? name.domain : u.record.group;
  if (!alias && common::CheckUserSmtpFile(*src.mailbox, name.user, mailbox_domain) != 0) {
    found = 0;
    src.Trace(" prohibit");
  }
  if (!mode.recipient && common::CheckUseTime(*src.mailbox, name.user, mailbox_domain) == 0) {
    usage_ok = false;
  }
}

// The mailing lists, for an address that is no user: the whole address,
// then its local part. 1 when found.
int CheckListAddress(const AccountSources& src, const std::string& address, const LocalName& name,
                     const AddressCheckMode& mode, const common::MailUser& u, AddressCheckResult& r) {
  int found = 0;
  int request = 0;
  std::string list_address = address;
  int is_list = common::FindList(list_address, &request);
  if (is_list == 0 && name.has_domain) {
    list_address = name.user;
    is_list = common::FindList(list_address, &request);
  }
  if (is_list != 0) {
    found = 1;
    if (mode.recipient && mode.want_list && request == 0) r.list_flag = 1;
    if (!mode.recipient && common::GetListNoFrom(list_address) != 0) found = 0;
  }
  if (found != 0) {
    src.Trace(std::string("user check status(2) = found ") + (mode.want_list ? "Lists" : "Aliases"));
  } else if (u.rc != common::kAccountFound) {
    r.full_name.clear();
    src.Trace("user check status(2) =" + std::string(LookupFailureText(u.rc)) + std::to_string(u.rc) + ")");
  } else {
    src.Trace(std::string("user check status(2) = not found ") + (mode.want_list ? "Lists" : "Aliases"));
  }
  return found;
}

}  // namespace

int IsSubdomainOf(std::string_view domain, std::string_view local_domain) {
  if (domain.empty() || local_domain.empty() || domain.size() <= local_domain.size()) return 0;
  return EqualNoCase(domain.substr(domain.size() - local_domain.size()), local_domain) ? 1 : 0;
}

int CheckAddress(const AccountSources& src, std::string& address, std::string_view local_address,
                 const AddressCheckMode& mode, AddressCheckResult& r) {
  r = AddressCheckResult{};
  src.Trace("Check " + std::string(mode.recipient ? "RCPT TO" : "MAIL FROM") + " address = " + address);
  if (src.mailbox == nullptr || address.size() > kMaxCheckedAddress) return 0;

  const int alias = ResolveAlias(src, address, r);
  int found = 0;
  const std::size_t at = address.find('@');
  const bool has_domain = at != std::string::npos;
  const std::string user = address.substr(0, at);
  const std::string domain = has_domain ? LowerCopy(address.substr(at + 1)) : std::string();
  CheckDomain(src, address, domain, local_address, mode, r, found);

  r.full_name.clear();
  common::MailUser u;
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
    const LocalName name{user, domain, has_domain};
    CheckLocalUser(src, name, local_address, mode, alias != 0, u, r, found, usage_ok);
    // Mailing lists, when no user was found.
    if (found == 0) found = CheckListAddress(src, address, name, mode, u, r);
  }

  // An own-database user named without a domain takes the record's group.
  if (!has_domain && u.record_found && !u.record.group.empty()) {
    address += '@';
    address += u.record.group;
  }
  const bool ok = found != 0 && r.domain_flag != 0 && usage_ok && (src.have_domain != 0 || has_domain);
  return ok ? 1 : 0;
}

int CheckAddress(std::string& address, std::string* route, std::string_view local_address, int* domain_flag,
                 int* other_host, int* list_flag, int* alias_flag, std::string* full_name,
                 std::uint32_t tag) {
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
