// The "{MD5}" form of a directory password: "{MD5}" and the Base64 text of
// the raw MD5 digest of the password's bytes (29 characters in all).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace orvel::common {

// The raw 16-byte MD5 digest of the bytes.
std::array<unsigned char, 16> Md5Digest(std::string_view bytes);

// The password as a directory stores it: a text that begins with "{" (an
// already hashed form such as "{SSHA}...") unchanged, any other text in the
// "{MD5}" form.
std::string DirectoryPasswordForm(std::string_view password);

}  // namespace orvel::common
