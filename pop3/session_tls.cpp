/*
 * Turns a session's existing connection into a TLS one, using the current settings.
 */
#include "pop3/session_tls.h"

#include <cstdint>
#include <string_view>

#include "common/net/session_tls.h"
#include "pop3/pop3_log.h"
#include "pop3/pop3_settings.h"

namespace orvel::pop3 {

bool StartSessionTls(ClientContext& ctx) {
  Pop3Trace(ctx.tag, "Start SSL_CTX_new().");
  // The trace callback captures this copy, not the session context.
  const std::uint32_t tag = ctx.tag;
  if (!common::StartServerTls(
          ctx.connection, tag, common::SessionTlsSettings(ctx, Settings()),
          [tag](std::string_view line) { Pop3Trace(tag, line); }, static_cast<int>(Settings().timeout))) {
    return false;
  }
  // Set only after success, so a failed start leaves the flag unchanged.
  ctx.tls_active = true;
  return true;
}

}  // namespace orvel::pop3
