/*
 * Caps a reply at 639 bytes: 700 bytes become 637 plus CR LF.
 */
#include "receiver/client_context.h"

namespace orvel::receiver {

void SetReply(ClientContext& ctx, std::string text) {
  if (text.size() > kMaxReply) {
    text.resize(kMaxReply - 2);
    text += "\r\n";
  }
  ctx.reply = std::move(text);
}

}  // namespace orvel::receiver
