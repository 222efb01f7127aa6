// Who is calling: the template set PATH_INFO names, and whether the web
// server's login may use it. The administrator's set ("/admman/") needs a
// login listed as "admin=" in orvl-manager.ini; the domain administrator's
// set ("/domman/") an administrator, or a login listed as "domadmin=" for
// every domain the request names (RequestDomains below). The
// users' own set needs no login: its modes check the account's password.
// Command-line mode is the administrator's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "usercgi/cgi_context.h"
#include "usercgi/manager_ini.h"

namespace orvel::usercgi {

// The caller's role for the request; `allowed` false when the set needs a
// login that is not listed, or names a domain that is not the caller's.
struct RoleDecision {
  CallerRole role;
  bool allowed = false;
};

RoleDecision DecideCallerRole(const ManagerIni& ini, const Request& request);

// The domains a request acts on, each once (without regard to case):
// domname, each entry of the group list but the mail group, and the domain
// of mlname and of aliases (the text after the last "@"; a list or alias
// name without a domain names the empty domain, which belongs to no domain
// administrator).
std::vector<std::string> RequestDomains(const Request& request);

}  // namespace orvel::usercgi
