// Form tokens: every form the web manager shows carries a token that a
// changing request must post back. It is an HMAC-SHA256 under a secret of
// the installation over the login, the template set and an expiry, so a
// page of another site cannot make a browser post a change, and a token of
// one login or set does not open another.
//
// The secret lives in "<ORVEL_ROOT>/secret/usercgi-form.key" (folder 0700,
// file 0600, 32 random bytes), made by the first run that needs it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::usercgi {

// How long a form may stay open before its token expires.
inline constexpr std::int64_t kFormTokenLifetime = std::int64_t{8} * 60 * 60;

// The installation's secret: read, or made when missing (several runs that
// make it at once all end up with the same one). None when it can be
// neither read nor made.
std::optional<std::string> LoadFormTokenKey(const std::filesystem::path& key_file);

// The secret's file below the installation root.
std::filesystem::path FormTokenKeyPath();

// "<expiry>-<64 hex digits>" for the login and the set, valid until
// now + kFormTokenLifetime.
std::string MakeFormToken(std::string_view key, std::string_view login, std::string_view set,
                          std::int64_t now);

// True when `token` was made with the key for this login and set, and has
// not expired at `now`.
bool CheckFormToken(std::string_view key, std::string_view token, std::string_view login,
                    std::string_view set, std::int64_t now);

}  // namespace orvel::usercgi
