// Sign-ins through the web manager (the system password of the entry page,
// an account's own password on the users' pages, a domain's operation
// password) are counted like the mail readers' logins: per client address
// and account, in the spool ("weblock/<account>/"); at AuthLockOut failures
// the address goes on rejectwebip.dat in the receiver's program folder and
// stays refused for AuthLockOutTime minutes (both values under
// "SOFTWARE\ORVEL\CGI", 5 and 30 when unset).
#pragma once

#include <string_view>

#include "common/accounts/domain_store.h"
#include "common/accounts/lockout_list.h"
#include "usercgi/cgi_context.h"

namespace orvel::usercgi {

class WebLoginGuard {
 public:
  explicit WebLoginGuard(const CgiContext& ctx);

  // The client address is refused for now: no password is checked.
  [[nodiscard]] bool LockedOut() const;
  void Failed(std::string_view account) const { Count(account, 1); }
  void Succeeded(std::string_view account) const { Count(account, 0); }

  [[nodiscard]] const common::LockoutConfig& config() const { return config_; }

 private:
  void Count(std::string_view account, int count) const;

  common::LockoutConfig config_;
  std::string address_;
};

// CheckOwnPassword: on the administrator's and the domain administrator's
// sets it succeeds at once (their logins are the web server's). On the
// users' set the posted oldpass must be the password of the account named
// by id in the run's account source: a machine account's logon (through
// the account helper), a directory bind, or the own database's stored
// password (compared exactly; the record's full name and home folder are
// then loaded into the request). An empty password never passes; failures
// count as sign-in failures.
bool CheckOwnPassword(CgiContext& ctx);

// The operation password of `domain` for the pages of `page` (the domain
// administrator's pages check it on every request that reads or changes
// the domain): the posted dompass must be that part of the stored password
// (SeparatCode splits it). An empty password, stored or posted, never
// passes; failures count as sign-in failures of the domain.
bool CheckDomainOperationPassword(CgiContext& ctx, std::string_view domain, common::OperationPage page);

}  // namespace orvel::usercgi
