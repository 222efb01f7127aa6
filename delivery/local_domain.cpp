/*
 * Decides whether a domain counts as local, first by name against the configured entries, then, if
 * the settings ask for it, by comparing the resolved addresses of a domain that ends with an
 * entry.
 */
#include "delivery/local_domain.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <vector>

#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"
#include "platform/files/folder_lookup.h"
#include "platform/text/ascii_case.h"

namespace orvel::delivery {

namespace {

std::vector<std::string> Addresses(std::string_view host, int family) {
  std::vector<std::string> out;
  addrinfo hints{};
  hints.ai_family = family;
  // Without a socket type the resolver may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  if (Settings().address_family != 0) hints.ai_flags = AI_CANONNAME;
  addrinfo* result = nullptr;
  if (::getaddrinfo(std::string(host).c_str(), nullptr, &hints, &result) != 0) return out;
  for (addrinfo* a = result; a != nullptr; a = a->ai_next) {
    char text[NI_MAXHOST];
    if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
      out.push_back(text);
    }
  }
  ::freeaddrinfo(result);
  return out;
}

}  // namespace

int IsLocalDomainName(std::string_view domain) {
  // An empty domain is local even when no entries are configured.
  if (domain.empty()) return 1;
  const AgentSettings& s = Settings();
  int result = 0;
  for (const std::string& entry : s.domain_names_are_local) {
    VerboseTrace("domain checked \"%.*s\" vs \"%s\"\n", static_cast<int>(domain.size()), domain.data(),
                 entry.c_str());
    if (platform::NameEqualNoCase(domain, entry)) return 1;
    // For the entry "example.com", "mail.example.com" is looked up but "example.org" is not.
    if (s.check_local_domain_ip != 0 && !entry.empty() && platform::EndsWithNoCase(domain, entry)) {
      const int family = s.address_family != 0 ? AF_INET6 : AF_INET;
      const std::vector<std::string> mine = Addresses(entry, family);
      // An entry that does not resolve has no first address to compare.
      if (mine.empty()) continue;
      const std::vector<std::string> theirs = Addresses(domain, family);
      // The entry's first address may match any of the domain's; later entries cannot undo a
      // match.
      if (std::find(theirs.begin(), theirs.end(), mine.front()) != theirs.end()) result = 1;
    }
  }
  return result;
}

}  // namespace orvel::delivery
