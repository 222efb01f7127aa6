// LOGOUT: the BYE, the tagged OK, then a graceful close.
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"

namespace orvel::imap4 {

int Imap4Logout(ClientContext& ctx) {
  ctx.reply = Settings().hides_greeting != 0
                  ? std::string("* BYE terminating connection\r\n")
                  : "* BYE " + std::string(kDisplayName) + " terminating connection\r\n";
  put_reply(ctx, true);
  ctx.reply = CompletedReply(ctx);
  ctx.state = kStateNotAuthenticated;
  return 0;
}

}  // namespace orvel::imap4
