// Modes MA (add a domain), MD (delete it), MS (show and save its values),
// ML (the domain list) and MU, MI, MM (choose the domain whose users,
// aliases or lists the next pages show).
//
// On the domain administrator's pages the frame has checked the posted
// operation password before any handler runs, so nothing here is written
// for a caller who does not hold it. The stored operation password is
// never put into a page: on the administrator's pages dompass is emptied,
// and saving with an empty dompass keeps the stored password.
#include <algorithm>

#include "common/accounts/domain_store.h"
#include "common/accounts/secret_text.h"
#include "usercgi/domain_fields.h"
#include "usercgi/mode_table.h"
#include "usercgi/template_renderer.h"

namespace orvel::usercgi {
namespace {

common::DomainSettings SettingsOfRequest(const Request& r) {
  common::DomainSettings s;
  s.listen = r.number(Field::domlisten) != 0;
  s.smtp_ip = r.text(Field::domsmtpip);
  s.pop3_ip = r.text(Field::dompop3ip);
  s.imap4_ip = r.text(Field::domimap4ip);
  s.folder = r.text(Field::domfolder);
  s.bdn = r.text(Field::dombdn);
  s.max_accounts = static_cast<std::uint32_t>(std::max<std::int64_t>(0, r.number(Field::dommaxaccount)));
  return s;
}

void WriteDomainText(CgiContext& ctx) {
  const Request& r = ctx.request;
  auto line = [&](std::string_view label, std::string_view value) {
    ctx.out.Fixed(label);
    ctx.out.Raw(std::string(value) + "\n");
  };
  line("ドメイン名:", r.text(Field::domname));
  // The password is never printed, whatever it is.
  line("操作パスワード:", "****");
  line("登録許可するユーザー数:", std::to_string(r.number(Field::dommaxaccount)));
  ctx.out.Fixed(
      std::string("メールボックス選択:") +
      (r.number(Field::domlisten) != 0 ? "接続ＩＰドメインで区別する" : "共通ボックス（区別しない）") + "\n");
  line("ＩＰアドレス（ＳＭＴＰ）:", r.text(Field::domsmtpip));
  line("ＩＰアドレス（ＰＯＰ３）:", r.text(Field::dompop3ip));
  line("ＩＰアドレス（ＩＭＡＰ４）:", r.text(Field::domimap4ip));
  line("フォルダ名:", r.text(Field::domfolder));
}

// MS: the frame has let only a caller holding the whole operation password
// (or an administrator) through, before anything is written.
void SaveAndShow(CgiContext& ctx) {
  Request& r = ctx.request;
  const std::string name = r.text(Field::domname);
  const common::DomainStore store(ctx.settings);
  bool ok = !name.empty() && store.IsLocalDomainName(name);
  if (ok && !r.text(Field::next).empty() && r.text(Field::next)[0] == 'P') {
    ok = store.WriteDomainSettings(name, SettingsOfRequest(r)) == common::StoreStatus::kOk;
    std::string password = r.text(Field::dompass);
    if (ok && !password.empty())
      ok = store.WriteOperationPassword(name, password) == common::StoreStatus::kOk;
    common::WipeSecret(password);
  }
  ok = ok && LoadDomainIntoRequest(ctx, name);
  ctx.results.domain_found = ok;
  if (!ok) {
    RenderOutcome(ctx, "dom-join.html", false);
    return;
  }
  if (ctx.out.command_line()) {
    WriteDomainText(ctx);
    return;
  }
  RenderTemplate(ctx, "dom-setup.html");
}

// MU, MI, MM: the domain whose users, aliases or lists come next.
void ChooseDomain(CgiContext& ctx, char operation) {
  Request& r = ctx.request;
  const std::string name = r.text(Field::domname);
  if (name.empty()) {
    if (r.post) ctx.results.domain_found = false;
    RenderTemplate(ctx, "dom-select.html");
    return;
  }
  const std::string& set = r.env.path_info;
  if (name == "*" && ctx.role.set == TemplateSet::kAdmin) {
    if (operation == 'I' && set.find("/admman/aliases") != std::string::npos) {
      RenderTemplate(ctx, "ali-index.html");
      return;
    }
    if (operation == 'M' && set.find("/admman/lists") != std::string::npos) {
      RenderTemplate(ctx, "ml-index.html");
      return;
    }
  }
  if (!LoadDomainIntoRequest(ctx, name)) {
    RenderTemplate(ctx, "dom-select.html");
    return;
  }
  switch (operation) {
    case 'U':
      RenderTemplate(ctx, "usr-index.html");
      return;
    case 'I':
      RenderTemplate(ctx, "ali-index.html");
      return;
    default:
      RenderTemplate(ctx, "ml-index.html");
      return;
  }
}

}  // namespace

void ModeDomain(CgiContext& ctx) {
  Request& r = ctx.request;
  ctx.results.domain_found = true;
  const char operation = ModeOperation(r);
  const common::DomainStore store(ctx.settings);
  const std::string name = r.text(Field::domname);
  switch (operation) {
    case 'A': {
      if (!r.post) return;
      // A new domain takes a host name only, and not one that is listed
      // already in another case.
      if (!common::IsHostNameSyntax(name) || store.IsLocalDomainName(name) ||
          store.AddLocalDomain(name) != common::StoreStatus::kOk) {
        RenderOutcome(ctx, "dom-ng_join.html", false);
        return;
      }
      LoadDomainIntoRequest(ctx, name);
      RenderOutcome(ctx, "dom-join.html", true);
      return;
    }
    case 'D': {
      if (!r.post) return;
      if (name.empty() || !store.IsLocalDomainName(name)) {
        RenderOutcome(ctx, "dom-ng_leave.html", false);
        return;
      }
      const bool removed = store.RemoveLocalDomain(name) == common::StoreStatus::kOk;
      ctx.results.domain_found = removed;
      RenderOutcome(ctx, removed ? "dom-ok_leave.html" : "dom-leave.html", removed);
      return;
    }
    case 'S':
      if (!r.post) return;
      SaveAndShow(ctx);
      return;
    case 'L': {
      if (ctx.out.command_line()) {
        if (ctx.builders.list_local_domains) ctx.builders.list_local_domains(ctx, false);
        return;
      }
      RenderJoinOrLeave(ctx, "dom-join.html", "dom-leave.html");
      return;
    }
    case 'U':
    case 'I':
    case 'M':
      ChooseDomain(ctx, operation);
      return;
    default:
      return;
  }
}

}  // namespace orvel::usercgi
