// Server-side TLS for one accepted connection, as every session server
// starts it (implicit TLS at connect, or after the protocol's STARTTLS
// command): the context from the settings, the cipher listing in debug mode,
// the handshake.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "common/net_connection.h"
#include "common/tls_context.h"

namespace orvel::common {

// Builds the context and runs the handshake on `connection`. Each line for
// the session's log goes to `log` ("SSL_CTX_new() = 1", "SSL_CTX_new()
// failed", the library's error); errors are also shown in debug mode under
// the session's tag. true when the connection now talks TLS.
bool StartServerTls(NetConnection& connection, std::uint32_t tag, const TlsServerSettings& tls,
                    const std::function<void(std::string_view)>& log);

}  // namespace orvel::common
