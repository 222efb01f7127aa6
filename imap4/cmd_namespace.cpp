// NAMESPACE: the personal namespace, and "#shared/" when the session has a
// shared root.
#include "imap4/imap4_session.h"

namespace orvel::imap4 {

int Imap4Namespace(ClientContext& ctx) {
  ctx.reply = std::string("* NAMESPACE ((\"\" \"/\")) NIL ") +
              (ctx.shared_root.empty() ? "NIL" : "((\"#shared/\" \"/\"))") + "\r\n";
  put_reply(ctx, true);
  ctx.reply = CompletedReply(ctx);
  return 1;
}

}  // namespace orvel::imap4
