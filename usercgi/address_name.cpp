/*
 * Decides whether an alias or list name is usable by splitting it at the first "@" and testing
 * both sides.
 */
#include "usercgi/address_name.h"

#include "common/accounts/domain_store.h"
#include "usercgi/account_source.h"

namespace orvel::usercgi {

bool IsUsableAddressName(const CgiContext& ctx, std::string_view name) {
  if (name.find_first_of(" \t") != std::string_view::npos) return false;
  const std::size_t at = name.find('@');
  // Without "@" the whole name must be an account name.
  if (at == std::string_view::npos) return IsUsableAccountName(ctx, name);
  return IsUsableAccountName(ctx, name.substr(0, at)) && common::IsHostNameSyntax(name.substr(at + 1));
}

}  // namespace orvel::usercgi
