// Modes NA (add an alias), ND (delete it), NS (show it, and save its real
// address) and NL (the alias list). The frame has let a domain
// administrator through only for an alias of his domain and with the
// aliases' part of its operation password.
#include "common/accounts/domain_store.h"
#include "common/lists/alias_store.h"
#include "usercgi/address_name.h"
#include "usercgi/mode_table.h"
#include "usercgi/template_renderer.h"

namespace orvel::usercgi {
namespace {

// The real address: one or more addresses on one line.
bool IsUsableMappedTo(std::string_view mapped_to) {
  if (mapped_to.empty()) return false;
  for (const char c : mapped_to) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

void AddAlias(CgiContext& ctx) {
  Request& r = ctx.request;
  const common::AliasStore store(ctx.settings);
  const std::string alias = r.text(Field::aliases);
  common::AliasEntry found;
  if (!alias.empty() && store.FindAlias(alias, found)) {
    RenderOutcome(ctx, "ali-ng_join.html", false);
    return;
  }
  ctx.results.alias_saved = false;
  if (alias.empty()) {
    RenderTemplate(ctx, "ali-join.html");
    return;
  }
  const std::uint32_t limit = ctx.values.account_limit;
  if (limit != 0 && store.ListAliasesOfDomain(r.text(Field::domname)).size() >= limit) {
    RenderOutcome(ctx, "ali-ng_join.html", false);
    return;
  }
  if (!IsUsableAddressName(ctx, alias) || !IsUsableMappedTo(r.text(Field::mappedto)) ||
      store.AddAlias(alias, r.text(Field::mappedto)) != common::StoreStatus::kOk) {
    RenderOutcome(ctx, "ali-ng_join.html", false);
    return;
  }
  if (store.FindAlias(alias, found)) r.SetText(Field::mappedto, found.mapped_to);
  RenderOutcome(ctx, "ali-join.html", true);
}

void DeleteAlias(CgiContext& ctx) {
  const common::AliasStore store(ctx.settings);
  const std::string& alias = ctx.request.text(Field::aliases);
  common::AliasEntry found;
  if (alias.empty() || !store.FindAlias(alias, found)) {
    RenderOutcome(ctx, "ali-ng_leave.html", false);
    return;
  }
  const bool ok = store.DeleteAlias(alias) == common::StoreStatus::kOk;
  RenderOutcome(ctx, ok ? "ali-ok_leave.html" : "ali-ng_leave.html", ok);
}

void ShowAlias(CgiContext& ctx) {
  Request& r = ctx.request;
  const common::AliasStore store(ctx.settings);
  const std::string alias = r.text(Field::aliases);
  if (alias.empty()) {
    ctx.results.domain_found = false;
    RenderOutcome(ctx, "ali-join.html", false);
    return;
  }
  common::AliasEntry found;
  const bool exists = store.FindAlias(alias, found);
  const std::string& next = r.text(Field::next);
  if (exists && !next.empty() && next[0] == 'P') {
    if (!IsUsableMappedTo(r.text(Field::mappedto)) ||
        store.UpdateAlias(alias, r.text(Field::mappedto)) != common::StoreStatus::kOk) {
      RenderOutcome(ctx, "ali-ng_join.html", false);
      return;
    }
    ctx.results.alias_saved = true;
    store.FindAlias(alias, found);
  }
  // A name that is no alias shows an empty real address, not the posted one.
  r.SetText(Field::mappedto, exists ? found.mapped_to : std::string());
  ctx.results.domain_found = exists;
  if (ctx.out.command_line()) {
    if (!exists) {
      ctx.out.Raw("ng\n");
      return;
    }
    ctx.out.Fixed("エイリアス名:");
    ctx.out.Raw(alias + "\n");
    ctx.out.Fixed("実アドレス:");
    ctx.out.Raw(found.mapped_to + "\n");
    return;
  }
  RenderTemplate(ctx, "ali-setup.html");
}

}  // namespace

void ModeAlias(CgiContext& ctx) {
  Request& r = ctx.request;
  ctx.results.domain_found = true;
  switch (ModeOperation(r)) {
    case 'A':
      AddAlias(ctx);
      return;
    case 'D':
      DeleteAlias(ctx);
      return;
    case 'S':
      ShowAlias(ctx);
      return;
    case 'L': {
      if (ctx.out.command_line()) {
        if (ctx.builders.list_aliases) ctx.builders.list_aliases(ctx);
        return;
      }
      RenderJoinOrLeave(ctx, "ali-join.html", "ali-leave.html");
      return;
    }
    default:
      return;
  }
}

}  // namespace orvel::usercgi
