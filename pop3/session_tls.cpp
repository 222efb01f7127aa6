#include "pop3/session_tls.h"

#include <cstdio>
#include <string>

#include "common/service_state.h"
#include "common/ssl_ciphers.h"
#include "common/tls_context.h"
#include "pop3/pop3_log.h"
#include "pop3/pop3_settings.h"

namespace orvel::pop3 {

bool StartSessionTls(ClientContext& ctx) {
  const Pop3Settings& s = Settings();
  Pop3Trace(ctx.tag, "Start SSL_CTX_new().");
  common::TlsServerSettings tls;
  tls.options = s.tls_options;
  tls.cipher_list = s.secuer_lay_cipher;
  if (ctx.cert_by_address != 0 && !ctx.cert_file.empty()) {
    tls.certificate_file = ctx.cert_file;
    tls.private_key_file = ctx.key_file;
  } else {
    tls.certificate_file = s.certificate;
    tls.private_key_file = s.private_key;
  }
  std::string error;
  common::SslCtxPtr context = common::CreateTlsServerContext(tls, &error);
  if (!context) {
    Pop3Trace(ctx.tag, "SSL_CTX_new() failed");
    Pop3Trace(ctx.tag, error);
    common::DebugPrint("[%08x] %s\n", ctx.tag, error.c_str());
    return false;
  }
  Pop3Trace(ctx.tag, "SSL_CTX_new() = 1");
  if (common::DebugMode()) {
    common::PrintSslCiphers(context.get(), stdout);
    std::fflush(stdout);
  }
  if (!ctx.connection.AcceptTls(std::move(context), &error)) {
    Pop3Trace(ctx.tag, error);
    common::DebugPrint("[%08x] %s\n", ctx.tag, error.c_str());
    return false;
  }
  ctx.tls_active = true;
  return true;
}

}  // namespace orvel::pop3
