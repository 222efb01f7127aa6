// DATA is not built yet: the command gets the "not yet" reply and no
// message text is read.
#include "receiver/smtp_handlers.h"

namespace orvel::receiver {

int HandleData(ClientContext& ctx) {
  SetReply(ctx, NotYetReply("DATA"));
  ctx.command_line.clear();
  return 0;
}

}  // namespace orvel::receiver
