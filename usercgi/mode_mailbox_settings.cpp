// Modes F (forwarding), Y (automatic reply), E (hours of use) and T/TS
// (a text file of the mailbox): the account's own password on the users'
// pages, then the file.
#include <array>

#include "common/accounts/password_file.h"
#include "common/mailbox/mailbox_user_files.h"
#include "usercgi/account_source.h"
#include "usercgi/data_file.h"
#include "usercgi/mailbox_control_form.h"
#include "usercgi/mailbox_files.h"
#include "usercgi/mode_table.h"
#include "usercgi/template_renderer.h"
#include "usercgi/web_login.h"

namespace orvel::usercgi {
namespace {

bool MayChangeMailbox(CgiContext& ctx) {
  return IsUsableAccountName(ctx, ctx.request.text(Field::id)) && RequestDomainsUsable(ctx) &&
         CheckOwnPassword(ctx);
}

// A refused value (a line end in a field) or a file that could not be
// written is a failure: the page never reports it as saved.
void SaveMailboxForm(CgiContext& ctx, std::string_view ok, std::string_view ng, bool (*write)(CgiContext&)) {
  RenderTemplate(ctx, MayChangeMailbox(ctx) && write(ctx) ? ok : ng);
}

}  // namespace

void ModeForward(CgiContext& ctx) {
  SaveMailboxForm(ctx, "ok_forward.html", "ng_forward.html", WriteForwardControl);
}

void ModeAutoReply(CgiContext& ctx) {
  SaveMailboxForm(ctx, "ok_reply.html", "ng_reply.html", WriteAutoReplyControl);
}

void ModeUseTime(CgiContext& ctx) {
  SaveMailboxForm(ctx, "ok_usetime.html", "ng_usetime.html", WriteUseTime);
}

void ModeTable(CgiContext& ctx) {
  Request& r = ctx.request;
  if (!MayChangeMailbox(ctx)) {
    RenderTemplate(ctx, "ng_table.html");
    return;
  }
  const std::string name = RequestTableName(r);
  const std::array<std::string, 2> password_files = common::MailboxPasswordFileNames(ctx.settings);
  const std::string& mode = r.text(Field::mode);
  const bool saving = mode.size() > 1 && mode[1] == 'S';
  if (saving) {
    // With only the account's own password, only the files that grant and
    // lift nothing; the administrators' sets write any plain name.
    const bool allowed = ctx.role.set == TemplateSet::kUsers
                             ? common::IsUserWritableMailboxFile(name, password_files)
                             : IsDataFileName(name);
    if (!allowed || !WriteDataFile(ctx, name, r.text(Field::tabledata), false)) {
      RenderTemplate(ctx, "ng_table.html");
      return;
    }
  }
  if (!IsDataFileName(name)) {
    RenderTemplate(ctx, "ng_table.html");
    return;
  }
  // No page shows the password file; an administrator's saved one is
  // written, not shown back.
  if (common::IsUserReadableMailboxFile(name, password_files)) {
    ReadDataFile(ctx, name, false);
  } else if (!saving) {
    RenderTemplate(ctx, "ng_table.html");
    return;
  }
  RenderTemplate(ctx, "ok_table.html");
}

}  // namespace orvel::usercgi
