// Debug listing of a TLS context's ciphers.
#pragma once

#include <openssl/ssl.h>

#include <cstdio>

namespace orvel::common {

// Prints the name of each cipher of the context's list, one per line, in the
// list's order.
void PrintSslCiphers(const SSL_CTX* ctx, std::FILE* to = stdout);

}  // namespace orvel::common
