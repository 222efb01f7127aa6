/*
 * Lists an OpenSSL server context's ciphers into a temporary file and compares the text read back.
 */
#include "common/net/ssl_ciphers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace orvel::common;

// The names of the context's list, TLS 1.3 suites first, one per line.
TEST(SslCiphers, PrintsTheListInOrder) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(SSL_CTX_set_ciphersuites(ctx, "TLS_AES_128_GCM_SHA256"), 1);
  ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "AES256-SHA:AES128-SHA"), 1);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  PrintSslCiphers(ctx, f);
  // Reading must start at the beginning, and C requires a repositioning between writing and
  // reading the same stream.
  std::rewind(f);
  std::string text;
  // An int keeps EOF distinct from a byte of 0xFF.
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(f);
  SSL_CTX_free(ctx);
  EXPECT_EQ(text, "TLS_AES_128_GCM_SHA256\nAES256-SHA\nAES128-SHA\n");
}
