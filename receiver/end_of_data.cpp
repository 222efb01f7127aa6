// The end of data is not built yet: nothing is queued, the text is
// refused with a temporary failure and its work files are removed.
#include "receiver/smtp_handlers.h"
#include "receiver/smtp_transaction.h"

namespace orvel::receiver {

int EndOfData(ClientContext& ctx) {
  ctx.state = kStateHelo;
  DeleteWorkFile(ctx.temp_msg_path);
  DeleteWorkFile(ctx.temp_rcp_path);
  SetReply(ctx, NotYetReply("DATA"));
  return 0;
}

}  // namespace orvel::receiver
