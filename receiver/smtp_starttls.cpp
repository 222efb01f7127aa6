#include "receiver/smtp_handlers.h"

namespace orvel::receiver {

int HandleStartTls(ClientContext& ctx) {
  if (ctx.state != kStateEhlo || ctx.connection.tls()) {
    SetReply(ctx, "530 5.7.0 Must issue a STARTTLS command first\r\n");
  } else {
    // The handshake follows the reply (the dispatcher runs it).
    ctx.state = kStateGreeted;
    ctx.start_tls_after_reply = true;
    SetReply(ctx, "220 2.0.0 Ready to start TLS\r\n");
  }
  ctx.command_line.clear();
  return 1;
}

}  // namespace orvel::receiver
