// LOGIN, and the end of every login.
#include "common/accounts/accounts.h"
#include "common/accounts/secret_text.h"
#include "common/mailtext/client_text.h"
#include "common/service/service_state.h"
#include "imap4/imap4_listener.h"
#include "imap4/imap4_log.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "imap4/mail_store.h"

namespace orvel::imap4 {

void CompleteLogin(ClientContext& ctx, const std::string& refusal) {
  if (!OpenMailboxRoot(ctx)) {
    ctx.reply = refusal;
    LogCommand(ctx, kLogFailed);
    return;
  }
  ctx.state = kStateAuthenticated;
  common::DebugPrint("[%08x]  pContext[%08x]->State = Imap4Authorization;\n", ctx.tag, ctx.tag);
  ReadSharedFile(ctx);
  ctx.reply = CommandIs(CommandWord(ctx), "AUTHENTICATE") ? ctx.line.tag + " OK AUTHENTICATE completed\r\n"
                                                          : CompletedReply(ctx);
  LogCommand(ctx, kLogSuccess);
  ctx.login_number = CountLogin();
}

namespace {

// The command's text held the password: it is not kept after the command.
struct ForgetCommandText {
  explicit ForgetCommandText(ClientContext& ctx) : ctx_(ctx) {}
  ~ForgetCommandText() {
    common::WipeSecret(ctx_.input.text);
    if (ctx_.line.arguments) common::WipeSecret(*ctx_.line.arguments);
  }
  ClientContext& ctx_;
};

}  // namespace

int Imap4Login(ClientContext& ctx) {
  const ForgetCommandText forget(ctx);
  if (ctx.state != kStateNotAuthenticated) {
    ctx.reply = ctx.line.tag + " NO already logged in\r\n";
    LogCommand(ctx, kLogFailed);
    return 1;
  }
  // user SP password, each an atom, a quoted string or a literal.
  ArgumentReader arguments(ctx.input, ctx.line);
  std::string user;
  std::string password;
  const common::SecretWipe wipe(password);
  if (!arguments.ReadString(user) || !arguments.ReadString(password) || !arguments.AtEnd()) {
    ctx.reply = IllegalArgumentReply(ctx);
    LogCommand(ctx, kLogFailed);
    return 1;
  }
  if (password.size() > kMaxPassword) password.resize(kMaxPassword);
  ctx.user = UserForLogs(user);
  const Imap4Settings& s = Settings();
  // A name too long to be one of ours is refused whole, never cut into
  // another one; the attempt still counts.
  const int result =
      user.size() > kMaxUser
          ? common::CheckUserWithProof(s.accounts, user, false, ctx.local_address_text,
                                       ctx.client_address_text)
          : common::CheckUser(s.accounts, user, password, ctx.local_address_text, ctx.client_address_text);
  common::DebugPrint("CheckUser()=%d [%s] [%s] [%s]\n", result, common::EscapeControlCharacters(user).c_str(),
                     "", ctx.local_address_text.c_str());
  const std::string fails = ctx.line.tag + " NO " + CommandWord(ctx) + " fails\r\n";
  if (result != common::kCheckUserAccepted) {
    ctx.reply = fails;
    LogCommand(ctx, kLogFailed);
    return result == common::kCheckUserLockedOut ? 0 : 1;
  }
  ctx.user = user;
  CompleteLogin(ctx, fails);
  return 1;
}

}  // namespace orvel::imap4
