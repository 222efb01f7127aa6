/*
 * Works out who is calling and whether the request may go ahead. DecideCallerRole takes the
 * template set from the path, matches the web server's login against the lists in ManagerIni, and,
 * for a domain administrator, compares the domains RequestDomains collects with the caller's own
 * through CallerRole::MayActOn. The role's set, administrator flag and domains must be filled
 * before MayActOn is asked, since it reads all three.
 */
#include "usercgi/caller_role.h"

#include <algorithm>

#include "common/mailtext/address_text.h"
#include "platform/text/ascii_case.h"

namespace orvel::usercgi {
namespace {

constexpr std::string_view kAdminSet = "/admman/";
constexpr std::string_view kDomainAdminSet = "/domman/";

// The domain of a list or alias name; a name without one belongs to no
// domain (the empty name, which no domain administrator has).
void AddDomainOf(std::string_view name, std::vector<std::string>& domains) {
  if (!name.empty()) domains.emplace_back(common::DomainOf(name));
}

}  // namespace

TemplateSet TemplateSetOf(std::string_view path_info) {
  if (path_info.find(kAdminSet) != std::string_view::npos) return TemplateSet::kAdmin;
  if (path_info.find(kDomainAdminSet) != std::string_view::npos) return TemplateSet::kDomainAdmin;
  return TemplateSet::kUsers;
}

bool IsUsableTemplateSet(std::string_view path_info) {
  if (path_info.empty() || path_info.front() != '/' || path_info.back() != '/') return false;
  for (unsigned char c : path_info) {
    if (c < 0x20 || c == 0x7f || c == ':' || c == '\\') return false;
  }
  std::string_view rest = path_info.substr(1);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    if (name.empty() || name == "." || name == "..") return false;
    // The last character is known to be "/", so each search finds one and slash + 1 stays within
    // the text. "/a/b/" yields "a" and "b"; "/" yields nothing and passes; "//" yields an empty
    // name and fails.
    rest.remove_prefix(slash + 1);
  }
  return true;
}

std::vector<std::string> RequestDomains(const Request& request) {
  std::vector<std::string> domains;
  auto add = [&](std::string_view domain) {
    for (const std::string& d : domains) {
      if (platform::EqualNoCase(d, domain)) return;
    }
    domains.emplace_back(domain);
  };
  if (!request.text(Field::domname).empty()) add(request.text(Field::domname));
  std::string_view group = request.text(Field::group);
  const std::string& mail_group = request.text(Field::mailgroup);
  while (!group.empty()) {
    const std::size_t comma = group.find(',');
    const std::string_view entry = group.substr(0, comma);
    if (!entry.empty() && entry != mail_group) add(entry);
    if (comma == std::string_view::npos) break;
    group.remove_prefix(comma + 1);
  }
  std::vector<std::string> named;
  AddDomainOf(request.text(Field::mlname), named);
  AddDomainOf(request.text(Field::aliases), named);
  for (const std::string& d : named) add(d);
  return domains;
}

bool CallerRole::MayActOn(std::string_view domain) const {
  if (set != TemplateSet::kDomainAdmin || administrator) return true;
  return std::any_of(domains.begin(), domains.end(),
                     [&](const std::string& d) { return platform::EqualNoCase(d, domain); });
}

RoleDecision DecideCallerRole(const ManagerIni& ini, const Request& request) {
  RoleDecision d;
  d.role.set = TemplateSetOf(request.env.path_info);
  d.role.login = request.env.remote_user;
  // Command-line runs are settled before the login or the lists are looked at.
  if (request.command_line) {
    d.role.set = TemplateSet::kAdmin;
    d.role.administrator = true;
    d.allowed = true;
    return d;
  }
  const std::string& login = d.role.login;
  // Without this test an empty login could match an empty entry in the lists.
  if (!login.empty()) {
    d.role.administrator = std::find(ini.admins.begin(), ini.admins.end(), login) != ini.admins.end();
    for (const auto& [who, domain] : ini.domain_admins) {
      if (who == login) d.role.domains.push_back(domain);
    }
  }
  switch (d.role.set) {
    case TemplateSet::kUsers:
      d.allowed = true;
      break;
    case TemplateSet::kAdmin:
      d.allowed = d.role.administrator;
      break;
    case TemplateSet::kDomainAdmin: {
      if (d.role.administrator) {
        d.allowed = true;
        break;
      }
      const std::vector<std::string> named = RequestDomains(request);
      // all_of is true for an empty list, so a request that names no domain passes for a login
      // with at least one domain. The first test keeps out a login that has none.
      d.allowed = !d.role.domains.empty() &&
                  std::all_of(named.begin(), named.end(),
                              [&](const std::string& domain) { return d.role.MayActOn(domain); });
      break;
    }
  }
  return d;
}

}  // namespace orvel::usercgi
