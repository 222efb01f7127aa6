// AUTH: SASL PLAIN, LOGIN, CRAM-MD5 and XOAUTH2. Each mechanism yields a
// user name and a password (for XOAUTH2, the account's stored password once
// the verifier has accepted the token) and ends in the PASS step.
#include "common/accounts/accounts.h"
#include "common/accounts/oauth2_verifier.h"
#include "common/accounts/sasl.h"
#include "common/mailtext/base64.h"
#include "common/mailtext/client_text.h"
#include "common/service/service_state.h"
#include "platform/files/folder_lookup.h"
#include "pop3/command_parse.h"
#include "pop3/pop3_log.h"
#include "pop3/pop3_session.h"
#include "pop3/pop3_settings.h"

namespace orvel::pop3 {

namespace {

constexpr std::size_t kMaxAnswer = 4095;  // decoded bytes of one answer
// A verifier that has not answered by then is killed, and the token refused.
constexpr int kVerifierTimeLimitMs = 10000;

bool Offered(std::string_view name) { return common::SaslOffered(Settings().auth_mode, name); }

// The text after the mechanism word, blanks skipped; empty for none.
std::string InitialResponse(const common::SaslChoice& choice) {
  if (!choice.initial) return {};
  std::string_view rest = *choice.initial;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return std::string(rest);
}

// Sends a prompt line and reads the answer, which is never traced. false
// when the prompt could not be sent or no answer came.
bool Exchange(ClientContext& ctx, const std::string& prompt_line, std::string& answer) {
  answer.clear();
  if (SendReply(ctx, prompt_line) == 0) return false;
  ctx.in_auth_exchange = true;
  const int got = get_reply(ctx, true);
  ctx.in_auth_exchange = false;
  if (got == 0) return false;
  answer = std::string(CutAtLineEnd(ctx.input));
  ctx.input.assign(ctx.input.size(), '\0');
  return true;
}

std::string Prompt(std::string_view text) { return "+ " + common::Base64Encode(text) + "\r\n"; }

// Decodes an answer; false for a cancelled exchange ("*"), an answer that
// decodes to nothing, or one longer than an answer may be.
bool Decode(std::string_view answer, std::string& out) {
  out.clear();
  if (answer == "*") return false;
  return common::DecodeSaslAnswer(answer, kMaxAnswer, out) && !out.empty();
}

// A name no account can have: a control character would reach the traces
// and replies that show the name.
bool Unusable(std::string_view user) { return common::HasControlCharacter(user); }

// A failed exchange: one failure counted, the refusal, state 1. 0 when the
// client address is now locked out.
int Fail(ClientContext& ctx, const std::string& user) {
  const int go_on = CountLoginFailure(ctx, user);
  ctx.reply = LogonFailedReply(user, go_on == 0 ? common::kCheckUserLockedOut : common::kCheckUserRefused);
  ctx.state = kStateAuthorization;
  ctx.user.clear();
  ctx.password.clear();
  return go_on;
}

// The mechanisms offered, the table's last first.
std::string ListingReply() {
  std::string reply = "+OK Listing of supported mechanisms follows\r\n";
  const std::span<const common::SaslMechanismInfo> table = common::SaslMechanisms();
  for (auto m = table.rbegin(); m != table.rend(); ++m) {
    if (Offered(m->name)) reply += std::string(m->name) + "\r\n";
  }
  return reply + ".\r\n";
}

int RunPlain(ClientContext& ctx, std::string response) {
  std::string decoded;
  common::SaslPlainAnswer answer;
  const common::SecretWipe wipe(response, decoded, answer.password);
  if (response.empty() && !Exchange(ctx, Prompt("sendcode:"), response)) return Fail(ctx, {});
  if (!Decode(response, decoded) || !common::SplitSaslPlain(decoded, answer)) return Fail(ctx, {});
  const std::string user = answer.authcid.substr(0, kMaxUser);
  // No account may act for another one.
  if (Unusable(user) || !common::SaslIdentityAllowed(answer)) return Fail(ctx, user);
  ctx.user = user;
  std::string password = answer.password.substr(0, kMaxPassword);
  const common::SecretWipe wipe_password(password);
  return PassStep(ctx, password, false);
}

int RunLogin(ClientContext& ctx, std::string response) {
  if (response.empty() && !Exchange(ctx, Prompt("username:"), response)) return Fail(ctx, {});
  std::string user;
  if (!Decode(response, user)) return Fail(ctx, {});
  if (user.size() > kMaxUser) user.resize(kMaxUser);
  if (Unusable(user)) return Fail(ctx, user);
  std::string answer;
  std::string password;
  const common::SecretWipe wipe(answer, password);
  if (!Exchange(ctx, Prompt("password:"), answer)) return Fail(ctx, user);
  if (answer == "*" || !common::DecodeSaslAnswer(answer, kMaxAnswer, password)) return Fail(ctx, user);
  if (password.size() > kMaxPassword) password.resize(kMaxPassword);
  ctx.user = std::move(user);
  return PassStep(ctx, password, false);
}

int RunCramMd5(ClientContext& ctx) {
  const std::string challenge = common::MakeCramMd5Challenge(ctx.local_name);
  std::string response;
  std::string decoded;
  std::string digest;
  std::string stored;
  const common::SecretWipe wipe(response, decoded, digest, stored);
  if (!Exchange(ctx, Prompt(challenge), response)) return Fail(ctx, {});
  if (!Decode(response, decoded)) return Fail(ctx, {});
  std::string user;
  common::SplitCramMd5Answer(decoded, user, digest);
  if (user.size() > kMaxUser) user.resize(kMaxUser);
  if (Unusable(user)) return Fail(ctx, user);
  if (!GetPasswordFile(ctx, user, stored)) {
    const int go_on = CountLoginFailure(ctx, user);
    ctx.reply = "-ERR Unrecognized authentication type\r\n";
    ctx.state = kStateAuthorization;
    ctx.user.clear();
    return go_on;
  }
  // A wrong digest ends here: the check below never runs without the
  // stored password having been proven.
  if (!common::CramMd5Matches(challenge, stored, digest)) return Fail(ctx, user);
  ctx.user = user;
  return PassStep(ctx, stored, false);
}

int RunXOAuth2(ClientContext& ctx, std::string response) {
  std::string decoded;
  common::XOAuth2Response parsed;
  std::string stored;
  const common::SecretWipe wipe(response, decoded, parsed.token, stored);
  if (response.empty() && !Exchange(ctx, "+ \r\n", response)) return Fail(ctx, {});
  if (!Decode(response, decoded)) return Fail(ctx, {});
  if (!common::ParseXOAuth2Response(decoded, parsed)) return Fail(ctx, {});
  if (parsed.user.size() > kMaxUser) parsed.user.resize(kMaxUser);
  // Nothing is run for a name that is not one of our accounts.
  if (!common::IsAcceptableClientUser(parsed.user, Settings().domain_names_are_local))
    return Fail(ctx, parsed.user);
  const common::OAuth2Outcome outcome = common::RunOAuth2Verifier(
      Settings().program_folder, "pop3", parsed.token, parsed.user, kVerifierTimeLimitMs);
  Pop3Trace(ctx.tag, "mOAuth2Addr=[" + outcome.pattern + "], mAns=[" + outcome.answer + "]");
  common::DebugPrint("mOAuth2Addr=[%s], mAns=[%s]\n", outcome.pattern.c_str(), outcome.answer.c_str());
  if (!outcome.accepted) return Fail(ctx, parsed.user);
  GetPasswordFile(ctx, parsed.user, stored);
  ctx.user = parsed.user;
  return PassStep(ctx, stored, false);
}

}  // namespace

int Pop3Auth(ClientContext& ctx) {
  const std::string argument = RestAfterBlank(ctx.command_line, ctx.command_line.size());
  if (argument.empty()) {
    ctx.reply = ListingReply();
    return 1;
  }
  if (ctx.state == kStateTransaction || ctx.state == kStateQuit) {
    ctx.reply = UnknownReply("AUTH");
    return 1;
  }
  const common::SaslChoice choice = common::ChooseSaslMechanism(argument, Settings().auth_mode);
  if (choice.info == nullptr) {
    // Nothing of the session changes: no half-begun login stays behind.
    ctx.reply = "-ERR Unrecognized authentication type\r\n";
    return 1;
  }
  const std::string_view name = choice.info->name;
  ctx.state = kStateUser;
  ctx.user.clear();
  ctx.password.clear();
  const std::string initial = InitialResponse(choice);
  int result = 1;
  switch (choice.info->mechanism) {
    case common::SaslMechanism::kPlain:
      result = RunPlain(ctx, initial);
      break;
    case common::SaslMechanism::kLogin:
      result = RunLogin(ctx, initial);
      break;
    case common::SaslMechanism::kCramMd5:
      result = RunCramMd5(ctx);
      break;
    case common::SaslMechanism::kXOAuth2:
      result = RunXOAuth2(ctx, initial);
      break;
  }
  // The log shows the mechanism and the outcome, never what was exchanged.
  LogCommand(ctx, "AUTH " + std::string(name) + " " + (ctx.state == kStateTransaction ? "OK" : ""));
  return result;
}

}  // namespace orvel::pop3
