// Logging in: USER, PASS, APOP and the PASS step that AUTH reuses.
#include "common/accounts/accounts.h"
#include "common/accounts/lockout_list.h"
#include "common/accounts/sasl.h"
#include "common/mailtext/client_text.h"
#include "platform/files/folder_lookup.h"
#include "pop3/command_parse.h"
#include "pop3/mailbox_path.h"
#include "pop3/pop3_log.h"
#include "pop3/pop3_session.h"
#include "pop3/pop3_settings.h"

namespace orvel::pop3 {

namespace {

// Uses the same four-letter rule as MaskCommandForLog, so a line that passes this test is logged
// as "PASS ****".
bool StartsWithPass(std::string_view line) {
  return line.size() >= 4 && platform::NameEqualNoCase(line.substr(0, 4), "pass");
}

}  // namespace

// Pop3Apop uses this reply too, so it says "in PASS" after a failed APOP as well. The number is
// the CheckUser result.
std::string LogonFailedReply(std::string_view user, int result) {
  return "-ERR " + common::EscapeForReply(user) + " logon failed (" + std::to_string(result) +
         ") in PASS\r\n";
}

// Called by Pop3Apop for failures that never reach CheckUser; PassStep takes a lock-out from the
// CheckUser result instead. With auth_lock_out at 0 nothing is counted and the session goes on.
int CountLoginFailure(ClientContext& ctx, std::string_view user) {
  const Pop3Settings& s = Settings();
  if (s.lockout.auth_lock_out == 0) return 1;
  std::string folder;
  GetPop3BaseDirectory(user, ctx.local_address_text, folder);
  // Counting comes before the query, so the failure that reaches the limit already returns 0.
  common::CountLockout(s.lockout, ctx.client_address_text, folder, 1);
  return common::HiddenMyIP(s.lockout, ctx.client_address_text, 1) == 1 ? 0 : 1;
}

int Pop3User(ClientContext& ctx) {
  if (ctx.state != kStateGreeted && ctx.state != kStateAuthorization) {
    ctx.reply = UnknownReply("USER");
    return 1;
  }
  std::string user = RestAfterBlank(ctx.command_line, kMaxUser);
  if (user.empty()) {
    ctx.reply = "-ERR too few arguments for the USER command\r\n";
    return 1;
  }
  // With exclusive APOP, a user who has a password file is refused here and must use APOP; one
  // without such a file can still log in with USER and PASS. Only the file's presence matters, not
  // its content.
  if (Settings().exclusive_apop != 0) {
    std::string stored;
    if (GetPasswordFile(ctx, user, stored)) {
      ctx.reply = UnknownReply(ctx.command_line);
      return 1;
    }
  }
  ctx.user = std::move(user);
  // Pop3Pass accepts only this state, and a second USER is refused while it lasts.
  ctx.state = kStateUser;
  ctx.reply = "+OK Password required for " + common::EscapeForReply(ctx.user) + "\r\n";
  return 1;
}

int PassStep(ClientContext& ctx, const std::string& password, bool log) {
  const Pop3Settings& s = Settings();
  const std::string command = ctx.command_line;
  Pop3Trace(ctx.tag, "CheckUser(" + ctx.user + ", ****, " + ctx.local_address_text + ")");
  // CheckUser gets a copy of the name, taken over only on acceptance, so a refused login is
  // answered and logged with the name from the session.
  std::string user = ctx.user;
  const int result =
      common::CheckUser(s.accounts, user, password, ctx.local_address_text, ctx.client_address_text);
  if (result != common::kCheckUserAccepted) {
    ctx.reply = LogonFailedReply(ctx.user, result);
    // The client has to send USER again before another PASS. The log line is written while the
    // name and reply are still set; the name is cleared afterwards.
    ctx.state = kStateAuthorization;
    if (log) LogCommand(ctx, command);
    ctx.user.clear();
    ctx.logged = true;
    // Only a lock-out ends the session; after other refusals the client may try again.
    return result == common::kCheckUserLockedOut ? 0 : 1;
  }
  ctx.user = user;
  const bool logged_in = CompleteLogin(ctx);
  // The log gets the outcome of the whole login, so an accepted password with an unavailable
  // mailbox is not marked as OK.
  if (log) LogCommand(ctx, command, logged_in);
  if (!logged_in) ctx.user.clear();
  ctx.logged = true;
  return 1;
}

int Pop3Pass(ClientContext& ctx) {
  if (ctx.state != kStateUser) {
    ctx.reply = UnknownReply("PASS");
    return 1;
  }
  std::string password = RestAfterBlank(ctx.command_line, kMaxPassword);
  // Has to be declared after the password: locals are destroyed in reverse order, so the wipe ends
  // while the string still exists, and after PassStep has used it.
  const common::SecretWipe wipe(password);
  return PassStep(ctx, password, StartsWithPass(ctx.command_line));
}

int Pop3Apop(ClientContext& ctx) {
  if (ctx.state != kStateGreeted && ctx.state != kStateAuthorization) {
    ctx.reply = UnknownReply("APOP");
    return 1;
  }
  // The limit is the length of the whole line, so the digest is not cut off.
  const std::string rest = RestAfterBlank(ctx.command_line, ctx.command_line.size());
  const std::size_t blank = rest.find(' ');
  // Both parts must be non-empty: "bob 1a2b" has its blank at 3 and passes, while "bob " fails
  // because 4 is not below its size of 4.
  if (blank == std::string::npos || blank == 0 || blank + 1 >= rest.size()) {
    ctx.reply = "-ERR too few arguments for the USER command\r\n";
    return 1;
  }
  ctx.user = rest.substr(0, std::min(blank, kMaxUser));
  // Cut at the blank's own position, so shortening a long user name does not shift the digest.
  const std::string digest = rest.substr(blank + 1);

  // Starts as refused, so a missing password file and a wrong digest give the same result number
  // unless the address gets locked out.
  int result = common::kCheckUserRefused;
  std::string stored;
  const common::SecretWipe wipe(stored);
  if (GetPasswordFile(ctx, ctx.user, stored)) {
    // Neither digest is ever written anywhere.
    Pop3Trace(ctx.tag, "APOP Code check (mMD5[0]=[****] / mMD5[1]=[****])");
    if (common::ApopDigestMatches(ctx.time_stamp, stored, digest)) {
      std::string user = ctx.user;
      // A matching digest proves the stored password, which then goes through the same account
      // check as PASS.
      result = common::CheckUser(Settings().accounts, user, stored, ctx.local_address_text,
                                 ctx.client_address_text);
      if (result == common::kCheckUserAccepted) ctx.user = user;
    } else if (CountLoginFailure(ctx, ctx.user) == 0) {
      result = common::kCheckUserLockedOut;
    }
  } else if (CountLoginFailure(ctx, ctx.user) == 0) {
    result = common::kCheckUserLockedOut;
  }

  if (result == common::kCheckUserAccepted) {
    // A mailbox that cannot be opened is not a refused password: the reply left by CompleteLogin
    // stands and the session goes on.
    if (!CompleteLogin(ctx)) {
      LogCommand(ctx, ctx.command_line);
      ctx.user.clear();
    }
    return 1;
  }
  ctx.reply = LogonFailedReply(ctx.user, result);
  ctx.state = kStateAuthorization;
  LogCommand(ctx, ctx.command_line);
  ctx.user.clear();
  return result == common::kCheckUserLockedOut ? 0 : 1;
}

}  // namespace orvel::pop3
