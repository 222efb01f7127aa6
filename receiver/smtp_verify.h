// VRFY and EXPN: whether an address is a local user, and the members of a
// mailing list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/client_context.h"

namespace orvel::receiver {

// The members of the list `name` ("list@domain", or "list" alone when no
// key for the whole address exists), in the order the registry or the
// mirror lists them (sub-keys, then the mirror's member file); empty when
// the name is no list or cannot name one.
std::vector<std::string> ListMembersOf(std::string_view name);

// ExpandListMembers: counts the members of the list `name` (send 0), or
// sends them on the session (send 1): every member but the last as
// "250-<member>" at once, the last as the reply "250 2.0.0 <member>".
// Returns the number of members.
std::size_t ExpandListMembers(ClientContext* ctx, int send, std::size_t count, std::string_view name);

}  // namespace orvel::receiver
