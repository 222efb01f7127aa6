#include "receiver/session_tls.h"

#include <cstdio>
#include <string>

#include "common/receive_log.h"
#include "common/service_state.h"
#include "common/ssl_ciphers.h"
#include "common/tls_context.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

bool StartTlsOffered(const ClientContext& ctx) {
  return Settings().used_starttls != 0 || ctx.cert_by_address != 0;
}

bool StartSessionTls(ClientContext& ctx) {
  const ReceiverSettings& s = Settings();
  common::TlsServerSettings tls;
  tls.options = s.tls_options;
  tls.cipher_list = s.secuer_lay_cipher;
  if (ctx.cert_by_address != 0) {
    tls.certificate_file = ctx.cert_file;
    tls.private_key_file = ctx.key_file;
  } else {
    tls.certificate_file = s.certificate;
    tls.private_key_file = s.private_key;
  }
  std::string error;
  common::SslCtxPtr context = common::CreateTlsServerContext(tls, &error);
  if (!context) {
    common::WriteReceiveLog(ctx.tag, "SSL_CTX_new() failed");
    common::WriteReceiveLog(ctx.tag, error);
    common::DebugPrint("[%08x] %s\n", ctx.tag, error.c_str());
    return false;
  }
  common::WriteReceiveLog(ctx.tag, "SSL_CTX_new() = 1");
  if (common::DebugMode()) {
    common::PrintSslCiphers(context.get(), stdout);
    std::fflush(stdout);
  }
  if (!ctx.connection.AcceptTls(std::move(context), &error)) {
    common::WriteReceiveLog(ctx.tag, error);
    common::DebugPrint("[%08x] %s\n", ctx.tag, error.c_str());
    return false;
  }
  ctx.tls_description = ctx.connection.TlsDescription();
  return true;
}

}  // namespace orvel::receiver
