// Aliases: sub-keys of "SOFTWARE\TRALM\ZEB\Aliases", each with the values
// Alias (a local part that may hold one "*", optionally "@" and a domain,
// the domain "*" meaning any) and MappedTo (the target, optionally followed
// by "," and an extra text; a "*" in the target takes the rest of the name
// after the alias's prefix).
#pragma once

#include <string>
#include <string_view>

#include "common/lists/mailbox_keys.h"

namespace orvel::common {

// 1 when the Alias value matches the local part `name` with `domain` ("" for
// an address without one). `star_domain` lets an alias domain of "*" match
// every domain (the receiver's rule).
int AliasMatches(std::string_view alias, std::string_view name, std::string_view domain,
                 bool star_domain = true);

// The new name for a matched alias: MappedTo up to its first ",", with a
// "*" replaced by the part of `name` after the alias's prefix. The text
// after the "," goes to `extra` when one is given.
std::string ApplyAliasTarget(std::string_view alias, std::string_view mapped_to, std::string_view name,
                             std::string* extra);

// GetAliases: walks the aliases in name order; at the first that matches the
// local part `name` and the address's `domain` ("@domain", "domain" or
// empty), replaces `name` by its target and returns 1. Otherwise 0 and
// `name` unchanged. `star_domain` as in AliasMatches (the delivery agent's
// form passes false).
int GetAliases(std::string& name, std::string_view domain, std::string* extra = nullptr,
               std::string_view aliases_key = kAliasesKey, bool star_domain = true);

// GetAliases for a whole address ("local@domain", or a bare local part):
// 1 with `target` set to the alias's target (which may lack a domain) and
// the text after it in `extra`; 0 when no alias matches.
int GetAddressAlias(std::string_view address, std::string& target, std::string* extra = nullptr,
                    bool star_domain = true);

// 1 when "local@domain" (or a bare local part) is an alias; the address is
// left as it is.
int IsAliasAddress(std::string_view address);

}  // namespace orvel::common
