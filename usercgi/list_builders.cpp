// The list builders the list marks call: accounts, local domains, aliases,
// mailing lists and their members, the log list and the component list. A
// list without its builder writes nothing.
// Every name is HTML-escaped on a page; the command line gets it as it is.
#include "common/accounts/domain_store.h"
#include "common/lists/alias_store.h"
#include "common/lists/list_store.h"
#include "platform/text/ascii_case.h"
#include "usercgi/account_source.h"
#include "usercgi/cgi_context.h"
#include "usercgi/log_files.h"

namespace orvel::usercgi {
namespace {

// domname "*" on the administrator's pages (and on the command line, which
// is the administrator's) asks for the entries of every domain.
bool ShowsEveryDomain(const CgiContext& ctx) {
  const std::string& domname = ctx.request.text(Field::domname);
  return !domname.empty() && domname[0] == '*' && ctx.role.set == TemplateSet::kAdmin;
}

bool SameName(std::string_view a, std::string_view b) { return !b.empty() && platform::EqualNoCase(a, b); }

void ListLocalDomains(CgiContext& ctx, bool options) {
  const std::string& selected = ctx.request.text(Field::domname);
  for (const std::string& name : common::DomainStore(ctx.settings).ListLocalDomains()) {
    if (options)
      ctx.out.Raw(OptionLine(name, SameName(name, selected)));
    else if (ctx.out.command_line())
      ctx.out.Raw(name + "\n");
    else
      ctx.out.Raw(HtmlEscape(name) + "<BR>\n");
  }
}

void ListAliases(CgiContext& ctx) {
  const common::AliasStore store(ctx.settings);
  const std::vector<common::AliasEntry> entries =
      ShowsEveryDomain(ctx) ? store.ListAliases()
                            : store.ListAliasesOfDomain(ctx.request.text(Field::domname));
  const std::string& selected = ctx.request.text(Field::aliases);
  for (const common::AliasEntry& e : entries) {
    if (ctx.out.command_line())
      ctx.out.Raw(e.alias + " -> " + e.mapped_to + "\n");
    else
      ctx.out.Raw(OptionLine(e.alias, SameName(e.alias, selected)));
  }
}

// kind 0: the members of the request's list; kind 1: the lists of the
// request's domain. The key the mark names is the store's own, so the
// store's readers are asked instead of the key.
void ListListEntries(CgiContext& ctx, std::string_view, int kind) {
  const common::ListStore store(ctx.settings);
  const Request& r = ctx.request;
  if (kind == 0) {
    for (const std::string& member : store.ListMembers(r.text(Field::mlname))) {
      ctx.out.Raw(ctx.out.command_line() ? member + "\n" : HtmlEscape(member) + "<BR>\n");
    }
    return;
  }
  const std::string& selected = r.text(Field::mlname);
  for (const std::string& name : store.ListNamesOfDomain(r.text(Field::domname), ShowsEveryDomain(ctx))) {
    ctx.out.Raw(ctx.out.command_line() ? name + "\n" : OptionLine(name, SameName(name, selected)));
  }
}

}  // namespace

ListBuilders StandardListBuilders() {
  ListBuilders builders;
  builders.list_users = ListUsers;
  builders.list_local_domains = ListLocalDomains;
  builders.list_aliases = ListAliases;
  builders.list_list_entries = ListListEntries;
  builders.list_log_files = ListLogFiles;
  builders.write_component_list = WriteComponentList;
  return builders;
}

}  // namespace orvel::usercgi
