// RCPT TO is not built yet: the command gets the "not yet" reply.
#include "receiver/smtp_handlers.h"

namespace orvel::receiver {

int HandleRcpt(ClientContext& ctx) {
  SetReply(ctx, NotYetReply("RCPT"));
  ctx.command_line.clear();
  return 1;
}

}  // namespace orvel::receiver
