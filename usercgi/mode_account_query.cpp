// Mode Q (does an account exist, and QL: the user list on the command line)
// and the S forms, which show an account's current values.
#include "common/lists/list_store.h"
#include "usercgi/account_source.h"
#include "usercgi/mailbox_control_form.h"
#include "usercgi/mailbox_files.h"
#include "usercgi/mode_table.h"
#include "usercgi/template_renderer.h"
#include "usercgi/web_login.h"

namespace orvel::usercgi {
namespace {

// The account shown by SU and SP: on the administration pages it must
// exist, on the users' pages its own password must be given; its full
// name and home folder are loaded into the request. On the users' pages
// with the directory, SP takes the bind test alone.
bool LoadShownAccount(CgiContext& ctx, bool bind_alone) {
  Request& r = ctx.request;
  const std::string& id = r.text(Field::id);
  if (!IsUsableAccountName(ctx, id) || !RequestDomainsUsable(ctx)) return false;
  if (ctx.role.set == TemplateSet::kUsers) {
    if (!CheckOwnPassword(ctx)) return false;
    if (bind_alone && ctx.values.account_backend == AccountBackend::kLdap) return true;
  }
  AccountValues values;
  const AccountOutcome outcome = LoadAccount(ctx, id, values);
  values.password.clear();
  if (outcome != AccountOutcome::kOk) return false;
  r.SetText(Field::fullname, values.full_name);
  r.SetText(Field::homedir, values.home);
  return true;
}

void WriteAccountText(CgiContext& ctx) {
  const Request& r = ctx.request;
  std::string text;
  text += "ドメイン：" + r.text(Field::domname) + "\n";
  text += "アカウント:" + r.text(Field::id) + "\n";
  text += "ユーザー氏名:" + ctx.out.StoredText(r.text(Field::fullname)) + "\n";
  text += "ホームデイレクトリ:" + ctx.out.StoredText(r.text(Field::homedir)) + "\n";
  text += "メールボックスサイズ:" + r.text(Field::boxsize) + "\n";
  text += std::string("認証ファイルを設定:") + (r.on(Field::auth) ? "する。" : "しない。") + "\n";
  text += std::string("POP3:") + (r.on(Field::usedpop3) ? "無効" : "有効") + "\n";
  text += std::string("IMAP4:") + (r.on(Field::usedimap4) ? "無効" : "有効") + "\n";
  text +=
      std::string("IMAP4共有(#shared/)フォルダ書込み:") + (r.on(Field::sharedwrite) ? "許可" : "禁止") + "\n";
  text += "IMAP4共有(#shared/)フォルダ:" + r.text(Field::sharedfolder) + "\n";
  ctx.out.Fixed(text);
}

// The forms that show what a file holds: without POST the empty form, then
// the own password, then the file's values.
void ShowMailboxForm(CgiContext& ctx, std::string_view page, std::string_view failure,
                     bool (*read)(CgiContext&)) {
  if (!ctx.request.post) {
    RenderTemplate(ctx, page);
    return;
  }
  if (!IsUsableAccountName(ctx, ctx.request.text(Field::id)) || !RequestDomainsUsable(ctx) ||
      !CheckOwnPassword(ctx)) {
    RenderTemplate(ctx, failure);
    return;
  }
  read(ctx);
  RenderTemplate(ctx, page);
}

}  // namespace

void ModeAccountQuery(CgiContext& ctx) {
  Request& r = ctx.request;
  if (ModeOperation(r) == 'V') {
    RenderTemplate(ctx, "vi_query.html");
    return;
  }
  if (ModeOperation(r) == 'L' && ctx.out.command_line()) {
    if (RequestDomainsUsable(ctx)) ListUsers(ctx, false);
    return;
  }
  const std::string& id = r.text(Field::id);
  bool found = false;
  if (IsUsableAccountName(ctx, id) && RequestDomainsUsable(ctx)) {
    found = common::ListStore(ctx.settings).IsListName(id, RequestDomain(r)) ||
            (ctx.values.account_backend == AccountBackend::kAccountDb && RequestDomain(r).empty()) ||
            FindAccount(ctx, id) == AccountOutcome::kOk;
  }
  RenderTemplate(ctx, found ? "ok_query.html" : "ng_query.html");
}

void ModeAccountForms(CgiContext& ctx) {
  Request& r = ctx.request;
  switch (ModeOperation(r)) {
    case 'A':
      RenderTemplate(ctx, "join.html");
      return;
    case 'Q':
      RenderTemplate(ctx, "query.html");
      return;
    case 'D':
      RenderTemplate(ctx, "leave.html");
      return;
    case 'T':
      RenderTemplate(ctx, "usr-table.html");
      return;
    case 'U':
      if (!r.post || !LoadShownAccount(ctx, false)) {
        RenderTemplate(ctx, "ng_update.html");
        return;
      }
      ReadMailboxFiles(ctx, nullptr);
      if (ctx.out.command_line()) {
        WriteAccountText(ctx);
        return;
      }
      RenderTemplate(ctx, "update.html");
      return;
    case 'P':
      if (!r.post) {
        RenderTemplate(ctx, "password.html");
        return;
      }
      if (!LoadShownAccount(ctx, true)) {
        RenderTemplate(ctx, "ng_pass2.html");
        return;
      }
      ReadForwardControl(ctx);
      RenderTemplate(ctx, "password.html");
      return;
    case 'F':
      ShowMailboxForm(ctx, "forward.html", "ng_forward2.html", ReadForwardControl);
      return;
    case 'Y':
      ShowMailboxForm(ctx, "reply.html", "ng_reply2.html", ReadAutoReplyControl);
      return;
    case 'E':
      ShowMailboxForm(ctx, "usetime.html", "ng_usetime2.html", ReadUseTime);
      return;
    default:
      return;
  }
}

}  // namespace orvel::usercgi
