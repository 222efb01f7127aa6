/*
 * Picks the certificate settings for a session and runs the server side of its TLS handshake. A
 * failure at either the context or the handshake is logged with its error text and returned as
 * false.
 */
#include "common/net/session_tls.h"

#include <cstdio>
#include <string>
#include <utility>

#include "common/net/ssl_ciphers.h"
#include "common/service/service_state.h"

namespace orvel::common {

bool StartServerTls(NetConnection& connection, std::uint32_t tag, const TlsServerSettings& tls,
                    const std::function<void(std::string_view)>& log, int timeout_seconds) {
  std::string error;
  SslCtxPtr context = SharedTlsServerContext(tls, &error);
  if (!context) {
    log("SSL_CTX_new() failed");
    log(error);
    DebugPrint("[%08x] %s\n", tag, error.c_str());
    return false;
  }
  log("SSL_CTX_new() = 1");
  // The ciphers are listed before the handshake because the context is moved into AcceptTls.
  if (DebugMode()) {
    PrintSslCiphers(context.get(), stdout);
    std::fflush(stdout);
  }
  // The deadline is computed here, so time spent obtaining the context does not count against it.
  if (!connection.AcceptTls(std::move(context), &error, DeadlineAfter(timeout_seconds))) {
    log(error);
    DebugPrint("[%08x] %s\n", tag, error.c_str());
    return false;
  }
  return true;
}

TlsServerSettings SessionTlsSettings(const SessionConnection& ctx, std::uint64_t options,
                                     std::string_view cipher_list, std::string_view certificate,
                                     std::string_view private_key) {
  TlsServerSettings tls;
  tls.options = options;
  tls.cipher_list = std::string(cipher_list);
  // Certificate and key are taken as a pair from one source, so a file chosen by address is not
  // combined with the configured key.
  if (ctx.cert_by_address != 0 && !ctx.cert_file.empty()) {
    tls.certificate_file = ctx.cert_file;
    tls.private_key_file = ctx.key_file;
  } else {
    tls.certificate_file = std::string(certificate);
    tls.private_key_file = std::string(private_key);
  }
  return tls;
}

}  // namespace orvel::common
