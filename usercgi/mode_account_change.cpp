// Modes A (add, and AU: rename and update), P (password) and D (delete):
// the account in the run's source, then its mailbox files, then the user
// operation log.
#include "admin/setting_catalogue.h"
#include "common/accounts/ldap_admin.h"
#include "common/accounts/secret_text.h"
#include "common/settings/admin_settings.h"
#include "usercgi/account_source.h"
#include "usercgi/data_file.h"
#include "usercgi/mailbox_files.h"
#include "usercgi/mode_table.h"
#include "usercgi/startup.h"
#include "usercgi/template_renderer.h"
#include "usercgi/user_log.h"
#include "usercgi/web_login.h"

namespace orvel::usercgi {
namespace {

bool UsersSet(const CgiContext& ctx) { return ctx.role.set == TemplateSet::kUsers; }

// Self-registration on the users' pages is off unless the administrator
// turns it on.
bool SelfJoinAllowed(const CgiContext& ctx) {
  return admin::Read(ctx.settings, admin::setting::kUserSelfJoin) != 0;
}

// The mailbox password as its file holds it, leaving the request's own
// mailbox switches as they were posted.
// The page after a change of the account's source: the ok page, or the ng
// page that says the mailbox files are not as asked.
void RenderChanged(CgiContext& ctx, bool mailbox_written, std::string_view ok, std::string_view ng) {
  if (!mailbox_written) ctx.results.error = kMailboxFilesNotWritten;
  RenderTemplate(ctx, mailbox_written ? ok : ng);
}

std::string StoredMailboxPassword(CgiContext& ctx) {
  const Request posted = ctx.request;
  std::string password;
  ReadMailboxFiles(ctx, &password);
  ctx.request = posted;
  return password;
}

void ModeAccountUpdate(CgiContext& ctx) {
  Request& r = ctx.request;
  if (UsersSet(ctx) && !CheckOwnPassword(ctx)) {
    RenderTemplate(ctx, "ng_update.html");
    return;
  }
  const std::string id = r.text(Field::id);
  const std::string new_id = r.text(Field::newid).empty() ? id : r.text(Field::newid);
  std::optional<std::string> password;
  if (ctx.values.account_backend == AccountBackend::kAccountDb && !r.text(Field::newpass).empty())
    password = r.text(Field::newpass);
  const AccountOutcome outcome =
      UpdateAccount(ctx, id, new_id, r.text(Field::fullname), r.text(Field::homedir), password);
  if (password) common::WipeSecret(*password);
  if (outcome != AccountOutcome::kOk) {
    RenderTemplate(ctx, "ng_update.html");
    return;
  }
  bool written = true;
  if (UsersSet(ctx)) {
    // The mailbox limit, the markers and the password file are the
    // administrator's: a user's own update leaves them as they are, and
    // the page shows them as stored.
    ReadMailboxFiles(ctx, nullptr);
  } else {
    std::string stored = StoredMailboxPassword(ctx);
    written = WriteMailboxFiles(ctx, stored, true);
    common::WipeSecret(stored);
  }
  r.SetText(Field::newid, new_id);
  written = MoveMailboxFolder(ctx) && written;
  RenderChanged(ctx, written, "ok_update.html", "ng_update.html");
}

}  // namespace

void ModeAccountAdd(CgiContext& ctx) {
  Request& r = ctx.request;
  const std::string& id = r.text(Field::id);
  if (!IsUsableAccountName(ctx, id) || !RequestDomainsUsable(ctx) ||
      (UsersSet(ctx) && !CheckNewAccountInput(ctx))) {
    RenderTemplate(ctx, "ng_joindata.html");
    return;
  }
  if (ModeOperation(r) == 'V') {
    RenderTemplate(ctx, "vi_join.html");
    return;
  }
  if (ModeOperation(r) == 'U') {
    ModeAccountUpdate(ctx);
    return;
  }
  if (UsersSet(ctx)) {
    // A user joining by himself joins a local domain and has no say over
    // where his mailbox lies, nor over its limit, its markers or a shared
    // folder: those are the administrator's to set.
    if (!SelfJoinAllowed(ctx) || RequestDomain(r).empty()) {
      RenderTemplate(ctx, "ng_join.html");
      return;
    }
    r.SetText(Field::homedir, "");
    r.SetText(Field::boxsize, "");
    r.SetText(Field::sharedfolder, "");
    for (Field f : {Field::usedpop3, Field::usedimap4, Field::sharedwrite}) r.SetNumber(f, 0);
  }
  if (ctx.values.account_backend == AccountBackend::kAccountDb && RequestDomain(r).empty()) {
    RenderTemplate(ctx, "ng_joindata.html");
    return;
  }
  AccountValues values{id, r.text(Field::newpass), r.text(Field::fullname), r.text(Field::homedir)};
  const AccountOutcome outcome = AddAccount(ctx, values);
  if (outcome != AccountOutcome::kOk) {
    common::WipeSecret(values.password);
    RenderTemplate(ctx, outcome == AccountOutcome::kLimit ? "ng_joinlimit.html" : "ng_join.html");
    return;
  }
  const bool written = WriteMailboxFiles(ctx, values.password, true);
  common::WipeSecret(values.password);
  WriteUserLog(ctx, kUserLogAdd);
  RenderChanged(ctx, written, "ok_join.html", "ng_join.html");
}

void ModeAccountPassword(CgiContext& ctx) {
  Request& r = ctx.request;
  if (ModeOperation(r) == 'V') {
    RenderTemplate(ctx, "vi_pass.html");
    return;
  }
  const std::string& id = r.text(Field::id);
  const std::string& password = r.text(Field::newpass);
  bool ok = !password.empty() && password == r.text(Field::renewpass) && IsUsableAccountName(ctx, id) &&
            RequestDomainsUsable(ctx);
  if (ok) {
    switch (ctx.values.account_backend) {
      case AccountBackend::kLdap:
        // The directory's password changes only with the old one, on every
        // set of pages.
        ok = common::TestLDAPBind(common::ReadLdapAdminSettings(ctx.settings), RequestDomain(r), id,
                                  r.text(Field::oldpass)) == 1;
        break;
      default:
        ok = CheckOwnPassword(ctx);
        break;
    }
  }
  if (ok) ok = SetAccountPassword(ctx, id, password) == AccountOutcome::kOk;
  if (!ok) {
    RenderTemplate(ctx, "ng_pass.html");
    return;
  }
  ReadMailboxFiles(ctx, nullptr);
  const bool written = WriteMailboxFiles(ctx, password, false);
  WriteUserLog(ctx, kUserLogPassword);
  RenderChanged(ctx, written, "ok_pass.html", "ng_pass.html");
}

void ModeAccountDelete(CgiContext& ctx) {
  Request& r = ctx.request;
  if (ModeOperation(r) == 'V') {
    RenderTemplate(ctx, "vi_leave.html");
    return;
  }
  if (!CheckOwnPassword(ctx)) {
    RenderTemplate(ctx, "ng_leavepass.html");
    return;
  }
  const std::string& id = r.text(Field::id);
  if (!IsUsableAccountName(ctx, id) || !RequestDomainsUsable(ctx)) {
    RenderTemplate(ctx, "ng_leave.html");
    return;
  }
  // The mailbox folder (needing the account's home folder) is named while
  // the account still exists, and removed only once the account is gone.
  AccountValues values;
  if (LoadAccount(ctx, id, values) != AccountOutcome::kOk) {
    RenderTemplate(ctx, "ng_leave.html");
    return;
  }
  common::WipeSecret(values.password);
  if (ctx.values.account_backend == AccountBackend::kAccountDb) r.SetText(Field::homedir, values.home);
  std::string folder;
  const bool has_folder = RequestMailboxFolder(ctx, folder);
  if (DeleteAccount(ctx, id) != AccountOutcome::kOk) {
    RenderTemplate(ctx, "ng_leave.html");
    return;
  }
  const bool removed = !r.on(Field::box) || !has_folder || DeleteMailboxFolder(folder);
  WriteUserLog(ctx, kUserLogDelete);
  RenderChanged(ctx, removed, "ok_leave.html", "ng_leave.html");
}

}  // namespace orvel::usercgi
