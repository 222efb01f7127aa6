// TLS for one POP3 session: the context built from the settings (or from
// the certificate that sslbyip.dat names for the local address) and the
// server handshake, for implicit TLS at connect and after STLS.
#pragma once

#include "pop3/client_context.h"

namespace orvel::pop3 {

// Creates the session's context and runs the handshake. Traces
// "SSL_CTX_new() = 1" or "SSL_CTX_new() failed". true when the session now
// talks TLS; false leaves the connection plain.
bool StartSessionTls(ClientContext& ctx);

}  // namespace orvel::pop3
