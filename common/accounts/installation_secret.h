// The secret of one installation: 32 random bytes kept in a file that only
// its owner may read (mode 0600), made once, the first time it is asked
// for, and read from then on. Codes that authorise an action are keyed
// with it (an HMAC), so that nobody who lacks the file can make one.
// Machines that share a spool keep the file there, so a code made on one
// is good on the other.
#pragma once

#include <filesystem>
#include <string>

namespace orvel::common {

inline constexpr std::size_t kInstallationSecretSize = 32;

// The secret of `file` (made when it does not exist yet: written under a
// temporary name and linked into place, so two programs making it at once
// end up with one). False when it can neither be read nor made, or when
// the file is not what it must be (another size, readable by others).
bool InstallationSecret(const std::filesystem::path& file, std::string& secret);

// The HMAC-SHA-256 of `text` under `secret`, as 64 lower-case hex digits.
std::string SecretDigest(const std::string& secret, std::string_view text);

}  // namespace orvel::common
