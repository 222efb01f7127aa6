// The TLS server context of the mail services (receiver, POP3, IMAP4), built
// from their settings: the protocol exclusions of SecureLayOption, the
// cipher list SecuerLayCipher, the certificate chain and the private key
// (the service-wide Certificate and Private-Key, or the files sslbyip.dat
// names for the local address).
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <string>

namespace orvel::common {

using DWORD = std::uint32_t;

// The OpenSSL options for the bits of SecureLayOption:
//   1 no SSL 2.0 (SSL_OP_NO_SSLv2: OpenSSL 3 has no SSL 2.0 at all)
//   2 no SSL 3.0, 4 no TLS 1.0, 8 no TLS 1.1, 16 no TLS 1.2.
// Other bits add nothing; TLS 1.3 is never excluded.
std::uint64_t TlsOptionMask(DWORD secure_layer_option);

struct TlsServerSettings {
  std::uint64_t options = 0;     // TlsOptionMask(SecureLayOption)
  std::string cipher_list;       // empty keeps the library's list
  std::string certificate_file;  // PEM certificate chain
  std::string private_key_file;  // PEM private key
};

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

// A server context with the options, the cipher list, the chain and the
// key (which must belong to the certificate). Null when any step fails;
// *error then names the step and OpenSSL's reason.
SslCtxPtr CreateTlsServerContext(const TlsServerSettings& settings, std::string* error = nullptr);

// The same context, built once per process for each (settings, files as
// they are on disk) and shared by the connections that use it (each gets
// its own reference). A certificate or key file replaced or changed on
// disk makes a new context; the old one goes with its last connection.
SslCtxPtr SharedTlsServerContext(const TlsServerSettings& settings, std::string* error = nullptr);

// A client context (the delivery agent's SMTP client) with the options and
// the cipher list (empty keeps the library's list). Peer certificates are
// not verified: mail between servers takes TLS when it is offered, as
// RFC 3207 and RFC 7435 describe. Null when a step fails; *error says which.
SslCtxPtr CreateTlsClientContext(std::uint64_t options, const std::string& cipher_list,
                                 std::string* error = nullptr);

// The text of OpenSSL's oldest queued error (the queue is emptied), or
// `fallback` when there is none.
std::string TakeOpenSslError(const char* fallback);

}  // namespace orvel::common
