// Server-side TLS for one accepted connection, as every session server
// starts it (implicit TLS at connect, or after the protocol's STARTTLS
// command): the context from the settings, the cipher listing in debug mode,
// the handshake.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "common/net/net_connection.h"
#include "common/net/session_listener.h"
#include "common/net/tls_context.h"

namespace orvel::common {

// Builds the context and runs the handshake on `connection`. Each line for
// the session's log goes to `log` ("SSL_CTX_new() = 1", "SSL_CTX_new()
// failed", the library's error); errors are also shown in debug mode under
// the session's tag. true when the connection now talks TLS. A handshake
// that is not done within `timeout_seconds` (the session's time-out; 0: no
// limit) fails, however slowly the client keeps sending.
bool StartServerTls(NetConnection& connection, std::uint32_t tag, const TlsServerSettings& tls,
                    const std::function<void(std::string_view)>& log, int timeout_seconds = 0);

// The TLS settings of one session: the service's protocol options and
// cipher list, with the certificate and key that sslbyip.dat names for the
// session's local address, or else the service's own.
TlsServerSettings SessionTlsSettings(const SessionConnection& ctx, std::uint64_t options,
                                     std::string_view cipher_list, std::string_view certificate,
                                     std::string_view private_key);

// The same from a session server's settings record (tls_options,
// secuer_lay_cipher, certificate, private_key).
template <class ServerSettings>
TlsServerSettings SessionTlsSettings(const SessionConnection& ctx, const ServerSettings& s) {
  return SessionTlsSettings(ctx, s.tls_options, s.secuer_lay_cipher, s.certificate, s.private_key);
}

}  // namespace orvel::common
