/*
 * Resolves a mail name or address to its alias target by trying the stored aliases one after
 * another until one fits. GetAddressAlias splits the address at its first "@" and hands both
 * halves to GetAliases, which reads each entry's Alias, tests it with AliasMatches and lets
 * ApplyAliasTarget build the new name. The first hit ends the walk, so the order of the sub-keys
 * decides between overlapping aliases. A target is not looked up again here.
 */
#include "common/lists/alias_lookup.h"

#include "common/service/service_state.h"
#include "platform/files/folder_lookup.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

using platform::EndsWithNoCase;
using platform::StartsWithNoCase;

std::string_view LocalPart(std::string_view alias) { return alias.substr(0, alias.find('@')); }

}  // namespace

int AliasMatches(std::string_view alias, std::string_view name, std::string_view domain, bool star_domain) {
  const std::size_t at = alias.find('@');
  const std::string_view local = alias.substr(0, at);
  if (!domain.empty()) {
    if (at == std::string_view::npos) return 0;
    const std::string_view alias_domain = alias.substr(at + 1);
    const bool any = star_domain && alias_domain == "*";
    if (!any && !platform::NameEqualNoCase(alias_domain, domain)) return 0;
  } else if (at != std::string_view::npos) {
    // A name without a domain fits only an alias without one, even when the alias domain is "*".
    return 0;
  }
  const std::size_t star = local.find('*');
  if (star == std::string_view::npos) return platform::NameEqualNoCase(local, name) ? 1 : 0;
  const std::string_view head = local.substr(0, star);
  const std::string_view tail = local.substr(star + 1);
  // Head and tail may not share characters: "ab*ba" needs four, so "aba" is refused although it
  // begins with "ab" and ends with "ba".
  if (name.size() < head.size() + tail.size()) return 0;
  return StartsWithNoCase(name, head) && EndsWithNoCase(name, tail) ? 1 : 0;
}

std::string ApplyAliasTarget(std::string_view alias, std::string_view mapped_to, std::string_view name,
                             std::string* extra) {
  std::string_view target = mapped_to;
  if (const std::size_t comma = target.find(','); comma != std::string_view::npos) {
    if (extra != nullptr) *extra = std::string(target.substr(comma + 1));
    target = target.substr(0, comma);
  } else if (extra != nullptr) {
    extra->clear();
  }
  const std::size_t star = target.find('*');
  if (star == std::string_view::npos) return std::string(target);
  const std::string_view local = LocalPart(alias);
  const std::size_t alias_star = local.find('*');
  const std::size_t prefix = alias_star == std::string_view::npos ? local.size() : alias_star;
  std::string out(target.substr(0, star));
  if (prefix < name.size()) out += name.substr(prefix);
  out += target.substr(star + 1);
  return out;
}

int GetAliases(std::string& name, std::string_view domain, std::string* extra, std::string_view aliases_key,
               bool star_domain) {
  if (!domain.empty() && domain.front() == '@') domain.remove_prefix(1);
  const std::string key(aliases_key);
  DebugPrint("Get Aliases List = %s\n", key.c_str());
  const std::string entry_prefix = key + "\\";
  for (const std::string& entry : ListSubKeys(key)) {
    const std::string entry_key = entry_prefix + entry;
    DebugPrint("Get Aliases List Data = ");
    const std::string alias = ReadKeyString(entry_key, "Alias", "");
    DebugPrint("Success. Aliases Name = %s", alias.c_str());
    if (alias.empty() || !AliasMatches(alias, name, domain, star_domain)) continue;
    const std::string mapped = ReadKeyString(entry_key, "MappedTo", "");
    DebugPrint(" -> %s is hit.\n", mapped.c_str());
    name = ApplyAliasTarget(alias, mapped, name, extra);
    return 1;
  }
  DebugPrint("end.\n");
  return 0;
}

int GetAddressAlias(std::string_view address, std::string& target, std::string* extra, bool star_domain) {
  const std::size_t at = address.find('@');
  std::string name(address.substr(0, at));
  const std::string_view domain = at == std::string_view::npos ? std::string_view() : address.substr(at + 1);
  // GetAliases touches the extra text only on a hit, so it is emptied here for the case that no
  // alias matches.
  if (extra != nullptr) extra->clear();
  if (GetAliases(name, domain, extra, kAliasesKey, star_domain) == 0) return 0;
  target = std::move(name);
  return 1;
}

int IsAliasAddress(std::string_view address) {
  std::string target;
  return GetAddressAlias(address, target);
}

}  // namespace orvel::common
