// Modes F (forwarding), Y (automatic reply), E (hours of use) and T/TS
// (a text file of the mailbox): the account's own password on the users'
// pages, then the file.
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
  const std::string& mode = r.text(Field::mode);
  if (mode.size() > 1 && mode[1] == 'S' && !WriteDataFile(ctx, name, r.text(Field::tabledata), false)) {
    RenderTemplate(ctx, "ng_table.html");
    return;
  }
  if (!IsDataFileName(name)) {
    RenderTemplate(ctx, "ng_table.html");
    return;
  }
  ReadDataFile(ctx, name, false);
  RenderTemplate(ctx, "ok_table.html");
}

}  // namespace orvel::usercgi
