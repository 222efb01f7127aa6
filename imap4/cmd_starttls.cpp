// STARTTLS: accepted once, before the login; the dispatcher runs the
// handshake after the reply.
#include "imap4/imap4_session.h"

namespace orvel::imap4 {

int Imap4StartTls(ClientContext& ctx) {
  // STARTTLS takes no argument (RFC 3501).
  if (ctx.line.arguments) {
    ctx.reply = IllegalArgumentReply(ctx);
    return 1;
  }
  if (ctx.state != kStateNotAuthenticated || ctx.tls_active) {
    ctx.reply = ctx.line.tag + " BAD Command not permitted when TLS active\r\n";
    return 1;
  }
  ctx.reply = ctx.line.tag + " OK Begin TLS negotiation now\r\n";
  ctx.start_tls_after_reply = true;
  return 1;
}

}  // namespace orvel::imap4
