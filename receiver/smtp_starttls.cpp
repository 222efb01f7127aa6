/*
 * Answers STARTTLS by testing the line for parameters and then the session state, and hands the
 * handshake to the dispatcher through a flag.
 */
#include <algorithm>
#include <string_view>

#include "receiver/smtp_handlers.h"

namespace orvel::receiver {

int HandleStartTls(ClientContext& ctx) {
  // STARTTLS takes no parameter (RFC 3207).
  const std::string_view line = ctx.command_line;
  // With "STARTTLS x" verb_end is 8 and rest is 9, so the "x" draws the 501.
  const std::size_t verb_end = std::min(line.size(), line.find_first_not_of(' ') + ctx.verb.size());
  const std::size_t rest = line.find_first_not_of(' ', verb_end);
  if (rest != std::string_view::npos && line[rest] != '\r' && line[rest] != '\n') {
    SetReply(ctx, "501 5.5.4 Syntax error (no parameters allowed)\r\n");
    ctx.command_line.clear();
    return 1;
  }
  // Acceptance leaves the EHLO state, so a repeated STARTTLS gets the 530.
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
