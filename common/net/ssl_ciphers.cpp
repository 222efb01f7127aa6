/*
 * Writes a context's cipher names to a stream; the list belongs to the context and must not be
 * freed here.
 */
#include "common/net/ssl_ciphers.h"

namespace orvel::common {

void PrintSslCiphers(const SSL_CTX* ctx, std::FILE* to) {
  if (ctx == nullptr) return;
  STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(ctx);
  if (ciphers == nullptr) return;
  for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i)
    std::fprintf(to, "%s\n", SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i)));
  std::fflush(to);
}

}  // namespace orvel::common
