/*
 * Turns a password into the text a directory keeps, by way of OpenSSL's one-call digest.
 */
#include "common/accounts/password_digest.h"

#include <openssl/evp.h>

#include "common/mailtext/base64.h"

namespace orvel::common {

std::array<unsigned char, 16> Md5Digest(std::string_view bytes) {
  std::array<unsigned char, 16> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr);
  return digest;
}

std::string DirectoryPasswordForm(std::string_view password) {
  // Lets a stored form pass through again without being hashed a second time; an empty password is
  // hashed like any other.
  if (!password.empty() && password.front() == '{') return std::string(password);
  const auto digest = Md5Digest(password);
  return "{MD5}" +
         Base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace orvel::common
