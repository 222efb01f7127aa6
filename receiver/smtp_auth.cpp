// AUTH is not built yet: every AUTH command and answer line gets the
// "not yet" reply, and no session is ever authenticated.
#include "receiver/smtp_handlers.h"

namespace orvel::receiver {

int HandleAuth(ClientContext& ctx) {
  SetReply(ctx, NotYetReply("AUTH"));
  ctx.command_line.clear();
  return 1;
}

int HandleAuthResponse(ClientContext& ctx) {
  SetReply(ctx, NotYetReply(ctx.verb.empty() ? "AUTH" : ctx.verb));
  ctx.command_line.clear();
  return 1;
}

}  // namespace orvel::receiver
