// The home folder of an account, as the configured account source knows it,
// and the result codes every account look-up answers with (the numbers of
// the account services the callers were written against). The
// mailbox-folder builder needs the home folder for "%home%" patterns; the
// account resolution (common/accounts/accounts.h) supplies it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/accounts/account_lookup.h"

namespace orvel::common {

// Results of the account look-ups.
inline constexpr int kAccountFound = platform::kNerrSuccess;
inline constexpr int kAccountAccessDenied = platform::kErrorAccessDenied;
inline constexpr int kAccountNotFound = platform::kNerrUserNotFound;  // no such account
inline constexpr int kAccountUnreachable = -1;                        // the directory could not be asked

// GetUserHome(user, domain, home): fills `home` and returns kAccountFound,
// or returns one of the other codes (or another source-specific error code)
// with `home` left empty. `domain` is the address's domain, or the first
// local domain for an address without one. An empty user name answers
// kAccountFound with an empty folder.
using GetUserHomeFn = std::function<int(std::string_view user, std::string_view domain, std::string& home)>;

}  // namespace orvel::common
