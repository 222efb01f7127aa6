// Mode O: the administrator's entry page.
#include "common/accounts/secret_text.h"
#include "usercgi/mode_table.h"
#include "usercgi/template_renderer.h"
#include "usercgi/web_login.h"

namespace orvel::usercgi {

// The menu of the administration pages opens for a posted "O" on the
// administrator's set whose syspassword is the stored system password. An
// empty password (posted or stored) opens nothing; failures count as
// sign-in failures of the login. Every other request gets the entry page.
void ModeAdministratorEntry(CgiContext& ctx) {
  const Request& r = ctx.request;
  std::string_view page = "index_l.html";
  if (r.text(Field::mode) == "O" && r.post && ctx.role.set == TemplateSet::kAdmin) {
    const WebLoginGuard guard(ctx);
    const std::string account = ctx.role.login.empty() ? "administrator" : ctx.role.login;
    if (!guard.LockedOut()) {
      const std::string& posted = r.text(Field::syspassword);
      const std::string& stored = ctx.values.stored_sys_password;
      if (!stored.empty() && !posted.empty() && common::SecretEqual(posted, stored)) {
        guard.Succeeded(account);
        page = "index_l_admin.html";
      } else {
        guard.Failed(account);
      }
    }
  }
  RenderTemplate(ctx, page);
}

}  // namespace orvel::usercgi
