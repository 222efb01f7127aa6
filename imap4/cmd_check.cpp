// CHECK: nothing is held back, so there is nothing to write out.
#include "imap4/imap4_session.h"

namespace orvel::imap4 {

int Imap4Check(ClientContext& ctx) {
  ctx.reply = CompletedReply(ctx);
  return 1;
}

}  // namespace orvel::imap4
