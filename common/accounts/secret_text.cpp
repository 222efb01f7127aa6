/*
 * Compares and erases secrets with OpenSSL's own routines, because an ordinary comparison may stop
 * at the first difference.
 */
#include "common/accounts/secret_text.h"

#include <openssl/crypto.h>

namespace orvel::common {

bool SecretEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void WipeSecret(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace orvel::common
