/*
 * Checks posted passwords and keeps the failure count that locks out a client address. Both check
 * functions follow one order: refuse empty input, build a WebLoginGuard, stop if the address is
 * locked out, compare the password, then report the result to the guard. The lockout test must
 * come before the comparison, or a locked-out address could go on trying passwords.
 */
#include "usercgi/web_login.h"
#include "admin/setting_catalogue.h"

#include <system_error>

#include "common/accounts/account_db.h"
#include "common/accounts/ldap_admin.h"
#include "common/accounts/secret_text.h"
#include "common/settings/admin_settings.h"
#include "platform/accounts/account_admin.h"
#include "platform/files/safe_name.h"
#include "platform/text/ascii_case.h"
#include "usercgi/startup.h"

namespace orvel::usercgi {

WebLoginGuard::WebLoginGuard(const CgiContext& ctx) : address_(ctx.request.env.remote_addr) {
  config_ = common::LockoutConfigFor(common::LockoutService::kWeb, ctx.values.program_folder,
                                     ctx.settings.spool_root());
  config_.auth_lock_out = admin::Read(ctx.settings, admin::setting::kAuthLockOut);
  config_.auth_lock_out_time = admin::Read(ctx.settings, admin::setting::kAuthLockOutTime);
}

bool WebLoginGuard::LockedOut() const {
  return !address_.empty() && common::HiddenMyIP(config_, address_, 1) != 0;
}

// A count of 1 records a failure and 0 a success. Names are lowercased, so "Bob" and "bob" share
// one folder; a name that cannot be a folder name uses the common "authlock" folder.
void WebLoginGuard::Count(std::string_view account, int count) const {
  if (address_.empty()) return;
  std::filesystem::path folder = config_.spool_root / "weblock";
  const std::string name = platform::LowerCopy(account);
  std::error_code ec;
  if (platform::IsSafeName(name)) {
    folder /= name;
    std::filesystem::create_directories(folder, ec);
  } else {
    folder = config_.spool_root / "authlock";  // no folder of its own
  }
  common::CountLockout(config_, address_, folder, count);
}

bool CheckOwnPassword(CgiContext& ctx) {
  if (ctx.role.set != TemplateSet::kUsers) return true;
  Request& r = ctx.request;
  const std::string& id = r.text(Field::id);
  const std::string& password = r.text(Field::oldpass);
  if (id.empty() || password.empty()) return false;
  WebLoginGuard guard(ctx);
  if (guard.LockedOut()) return false;
  // Only the first entry of a comma-separated group counts: "a.example,b.example" gives
  // "a.example". Without a comma, find returns npos and substr keeps the whole text.
  const std::string group = r.text(Field::group).substr(0, r.text(Field::group).find(','));

  bool ok = false;
  // The backends report success differently: CheckPassword with 0, TestLDAPBind and
  // FindAccountRecord with 1.
  switch (ctx.values.account_backend) {
    case AccountBackend::kSystem:
      ok = platform::SystemAccounts().CheckPassword(id, password, r.text(Field::mailgroup)) == 0;
      break;
    case AccountBackend::kLdap: {
      common::LdapAdminSettings settings = common::ReadLdapAdminSettings(ctx.settings);
      ok = common::TestLDAPBind(settings, group, id, password) == 1;
      break;
    }
    default: {
      common::AccountRecord record;
      ok = !ctx.values.account_db.empty() &&
           common::FindAccountRecord(ctx.values.account_db, id, record) == 1 && !record.password.empty() &&
           common::SecretEqual(record.password, password);
      // The request takes over the stored name and home folder only after the password has
      // matched.
      if (ok) {
        r.SetText(Field::fullname, record.full_name);
        r.SetText(Field::homedir, record.home);
      }
      common::WipeSecret(record.password);
      break;
    }
  }
  const std::string account = group.empty() ? id : id + "@" + group;
  if (ok)
    guard.Succeeded(account);
  else
    guard.Failed(account);
  return ok;
}

bool CheckDomainOperationPassword(CgiContext& ctx, std::string_view domain, common::OperationPage page) {
  const std::string& posted = ctx.request.text(Field::dompass);
  if (posted.empty() || !common::IsUsableDomainName(domain)) return false;
  WebLoginGuard guard(ctx);
  if (guard.LockedOut()) return false;
  const bool ok =
      common::DomainStore(ctx.settings).CheckOperationPassword(domain, posted, ctx.values.separat_code, page);
  const std::string account = "@" + std::string(domain);
  if (ok)
    guard.Succeeded(account);
  else
    guard.Failed(account);
  return ok;
}

}  // namespace orvel::usercgi
