#include "pop3/session_tls.h"

#include <cstdint>
#include <string_view>

#include "common/session_tls.h"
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
  const std::uint32_t tag = ctx.tag;
  if (!common::StartServerTls(ctx.connection, tag, tls,
                              [tag](std::string_view line) { Pop3Trace(tag, line); })) {
    return false;
  }
  ctx.tls_active = true;
  return true;
}

}  // namespace orvel::pop3
