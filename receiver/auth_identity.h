// Whether an address names the account a session authenticated as: the
// sender of MAIL and the addresses of the From: header are held to it.
#pragma once

#include <string_view>

namespace orvel::receiver {

// With both written with a domain the whole addresses must be equal,
// otherwise the local parts (without regard to case). A prefix is not
// enough: "taro" is not "taroko".
bool SameAccount(std::string_view address, std::string_view auth_user);

}  // namespace orvel::receiver
