// Names of aliases and mailing lists: the address they answer to.
#pragma once

#include <string_view>

#include "usercgi/cgi_context.h"

namespace orvel::usercgi {

// True for an account name of the run's source without blanks, alone or
// followed by "@" and a host name. Such a name may become a key, a value
// the receiver matches addresses against, and a folder.
bool IsUsableAddressName(const CgiContext& ctx, std::string_view name);

}  // namespace orvel::usercgi
