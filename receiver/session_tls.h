// TLS for one session: the context built from the settings (or from the
// certificate that sslbyip.dat names for the local address) and the server
// handshake, for implicit TLS at connect and for STARTTLS.
#pragma once

#include "receiver/client_context.h"

namespace orvel::receiver {

// Creates the session's context and runs the handshake on its connection.
// Writes "SSL_CTX_new() = 1" or "SSL_CTX_new() failed" to the receive log
// and, in debug mode, lists the context's ciphers. true when the session
// now talks TLS (ctx.tls_description is set); false leaves it plain.
bool StartSessionTls(ClientContext& ctx);

// STARTTLS is on offer for this session's address: UsedSTARTTLS, or a
// certificate from sslbyip.dat.
bool StartTlsOffered(const ClientContext& ctx);

}  // namespace orvel::receiver
