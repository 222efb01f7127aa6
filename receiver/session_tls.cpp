/*
 * Decides whether STARTTLS is offered and runs the server handshake, with both functions giving a
 * certificate chosen by address its say next to the global settings.
 */
#include "receiver/session_tls.h"

#include <cstdint>
#include <string_view>

#include "common/net/session_tls.h"
#include "common/net/tls_context.h"
#include "common/service/receive_log.h"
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
  // Certificate and key are switched together, since a key from the other source would not fit the
  // certificate.
  if (ctx.cert_by_address != 0) {
    tls.certificate_file = ctx.cert_file;
    tls.private_key_file = ctx.key_file;
  } else {
    tls.certificate_file = s.certificate;
    tls.private_key_file = s.private_key;
  }
  const std::uint32_t tag = ctx.tag;
  if (!common::StartServerTls(
          ctx.connection, tag, tls, [tag](std::string_view line) { common::WriteReceiveLog(tag, line); },
          static_cast<int>(s.timeout))) {
    return false;
  }
  // Read only after a successful handshake; a failed one leaves tls_description as it was.
  ctx.tls_description = ctx.connection.TlsDescription();
  return true;
}

}  // namespace orvel::receiver
