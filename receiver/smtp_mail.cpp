// MAIL FROM is not built yet: the command gets the "not yet" reply (a
// temporary failure, so that a sender keeps its mail and tries later).
#include "receiver/smtp_handlers.h"

namespace orvel::receiver {

int HandleMail(ClientContext& ctx) {
  SetReply(ctx, NotYetReply("MAIL"));
  ctx.command_line.clear();
  return 1;
}

}  // namespace orvel::receiver
