// The home folder of an account, as the configured account source knows it.
// The mailbox-folder builder needs it for "%home%" patterns; the account
// sources (own account database, system accounts, directory) supply it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvel::common {

// Results of a home-folder look-up.
inline constexpr int kUserHomeFound = 0;
inline constexpr int kUserHomeNoUser = 2221;       // the account does not exist
inline constexpr int kUserHomeUnreachable = -1;    // the directory could not be asked

// GetUserHome(user, domain, home): fills `home` and returns kUserHomeFound,
// or returns one of the other codes (or another source-specific error code)
// with `home` left empty. `domain` is the address's domain, or the first
// local domain for an address without one. An empty user name answers
// kUserHomeFound with an empty folder.
using GetUserHomeFn =
    std::function<int(std::string_view user, std::string_view domain, std::string& home)>;

}  // namespace orvel::common
