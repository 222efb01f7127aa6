// AUTHENTICATE: SASL PLAIN, LOGIN, CRAM-MD5 and XOAUTH2. The secret each
// mechanism proves is the mailbox's password file (PLAIN and LOGIN: unless
// SimpleAuth sends the password to the account source), or a token an
// outside verifier accepts (XOAUTH2); the account itself must pass the
// account source's other checks in every case.
#include <optional>

#include "common/accounts/accounts.h"
#include "common/accounts/oauth2_verifier.h"
#include "common/accounts/sasl.h"
#include "common/accounts/secret_text.h"
#include "common/mailtext/base64.h"
#include "common/service/service_state.h"
#include "imap4/imap4_log.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "imap4/mail_store.h"

namespace orvel::imap4 {

namespace {

// A verifier that has not answered by then is killed, and the token refused.
constexpr int kVerifierTimeLimitMs = 10000;

enum class Outcome {
  kAccepted,
  kFails,            // "<tag> NO AUTHENTICATE fails"
  kIllegalArgument,  // "<tag> BAD AUTHENTICATE illegal argument"
  kChallengeError,   // "<tag> BAD AUTHENTICATE challenge/responce err"
};

struct Attempt {
  Outcome outcome = Outcome::kFails;
  int check = common::kCheckUserRefused;  // the account check's result, when one ran
};

// Sends a challenge line and reads the answer (never traced), cut at its
// line end. false when the connection failed: the session then ends.
bool Exchange(ClientContext& ctx, const std::string& prompt, std::string& answer) {
  answer.clear();
  common::DebugPrint("AUTHCODE: SEND %s\n", prompt.c_str());
  if (SendText(ctx, prompt) == 0 || get_reply(ctx, false, "AUTHENTICATE") == 0) {
    ctx.end_session = true;
    return false;
  }
  answer = ctx.answer.substr(0, ctx.answer.find_first_of("\r\n"));
  common::WipeSecret(ctx.answer);
  return true;
}

// The verifier's (lower-cased) answer as the trace may show it: a token it
// echoed is masked.
std::string WithoutToken(std::string answer, std::string_view token) {
  std::string lower(token);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower.empty()) return answer;
  for (std::size_t pos = answer.find(lower); pos != std::string::npos; pos = answer.find(lower, pos + 4)) {
    answer.replace(pos, lower.size(), "****");
  }
  return answer;
}

std::string Prompt(std::string_view text) { return "+ " + common::Base64Encode(text) + "\r\n"; }

bool Decode(std::string_view answer, std::string& out) {
  return common::DecodeSaslAnswer(answer, kMaxSaslAnswer, out);
}

// The account check of PLAIN and LOGIN: the password file's password, or
// with SimpleAuth the account source's.
Attempt CheckPassword(ClientContext& ctx, std::string& user, const std::string& password,
                      const std::string& stored) {
  const Imap4Settings& s = Settings();
  Attempt a;
  if (s.simple_auth != 0) {
    a.check = common::CheckUser(s.accounts, user, password, ctx.local_address_text, ctx.client_address_text);
  } else {
    // An empty stored password opens nothing.
    const bool proven = !stored.empty() && common::SecretEqual(password, stored);
    a.check =
        common::CheckUserWithProof(s.accounts, user, proven, ctx.local_address_text, ctx.client_address_text);
  }
  a.outcome = a.check == common::kCheckUserAccepted ? Outcome::kAccepted : Outcome::kFails;
  return a;
}

// A failure that counts against the client, for a name that never reached
// the account check.
Attempt CountedFailure(ClientContext& ctx, std::string& user) {
  Attempt a;
  a.check = common::CheckUserWithProof(Settings().accounts, user, false, ctx.local_address_text,
                                       ctx.client_address_text);
  return a;
}

Attempt RunPlain(ClientContext& ctx, const std::optional<std::string_view>& initial) {
  std::string response;
  std::string decoded;
  std::string stored;
  common::SaslPlainAnswer answer;
  const common::SecretWipe wipe(response, decoded, stored, answer.password);
  if (initial) {
    response = std::string(*initial);
  } else if (!Exchange(ctx, Prompt(*ctx.line.arguments), response)) {
    return {Outcome::kIllegalArgument};
  }
  if (!Decode(response, decoded) || !common::SplitSaslPlain(decoded, answer) || answer.authcid.empty()) {
    return {Outcome::kIllegalArgument};
  }
  ctx.user = UserForLogs(answer.authcid);
  std::string user = answer.authcid;
  // A name longer than one of ours is refused whole, never cut.
  if (user.size() > kMaxUser) return CountedFailure(ctx, user);
  if (!GetPasswordFile(ctx, user, stored)) return {Outcome::kIllegalArgument};
  // No account may act for another one.
  if (!common::SaslIdentityAllowed(answer)) return CountedFailure(ctx, user);
  Attempt a = CheckPassword(ctx, user, answer.password, stored);
  if (a.outcome == Outcome::kAccepted) ctx.user = user;
  return a;
}

Attempt RunLogin(ClientContext& ctx, const std::optional<std::string_view>& initial) {
  std::string response;
  std::string user;
  std::string password;
  std::string stored;
  const common::SecretWipe wipe(response, password, stored);
  std::string_view first = initial.value_or(std::string_view());
  while (!first.empty() && first.front() == ' ') first.remove_prefix(1);
  if (!first.empty()) {
    response = std::string(first);
  } else if (!Exchange(ctx, Prompt(*ctx.line.arguments), response)) {
    return {Outcome::kIllegalArgument};
  }
  Decode(response, user);
  ctx.user = UserForLogs(user);
  if (!Exchange(ctx, Prompt("PASSWORD"), response)) return {Outcome::kIllegalArgument};
  Decode(response, password);
  if (user.size() > kMaxUser) return CountedFailure(ctx, user);
  if (user.empty() || !GetPasswordFile(ctx, user, stored)) return {Outcome::kFails};
  Attempt a = CheckPassword(ctx, user, password, stored);
  if (a.outcome == Outcome::kAccepted) ctx.user = user;
  return a;
}

Attempt RunCramMd5(ClientContext& ctx) {
  const std::string challenge = common::MakeCramMd5Challenge(ctx.local_name, true);
  std::string response;
  std::string decoded;
  std::string digest;
  std::string stored;
  const common::SecretWipe wipe(response, decoded, digest, stored);
  if (!Exchange(ctx, Prompt(challenge), response)) return {Outcome::kChallengeError};
  std::string user;
  if (!Decode(response, decoded) || !common::SplitCramMd5Answer(decoded, user, digest)) {
    return {Outcome::kChallengeError};
  }
  ctx.user = UserForLogs(user);
  if (user.size() > kMaxUser) return CountedFailure(ctx, user);
  if (user.empty() || !GetPasswordFile(ctx, user, stored)) return {Outcome::kFails};
  // Without a stored secret (SimpleAuth and no password file) no digest
  // matches.
  const bool proven = common::CramMd5Matches(challenge, stored, digest);
  Attempt a;
  a.check = common::CheckUserWithProof(Settings().accounts, user, proven, ctx.local_address_text,
                                       ctx.client_address_text);
  a.outcome = a.check == common::kCheckUserAccepted ? Outcome::kAccepted : Outcome::kFails;
  if (a.outcome == Outcome::kAccepted) ctx.user = user;
  return a;
}

Attempt RunXOAuth2(ClientContext& ctx, const std::optional<std::string_view>& initial) {
  std::string response;
  std::string decoded;
  common::XOAuth2Response parsed;
  const common::SecretWipe wipe(response, decoded, parsed.token);
  if (initial) {
    response = std::string(*initial);
  } else if (!Exchange(ctx, "+ \r\n", response)) {
    return {Outcome::kIllegalArgument};
  }
  if (!Decode(response, decoded) || !common::ParseXOAuth2Response(decoded, parsed)) {
    return {Outcome::kFails};
  }
  ctx.user = UserForLogs(parsed.user);
  const Imap4Settings& s = Settings();
  // Nothing is run for a name that is not one of our accounts.
  if (parsed.user.size() > kMaxUser ||
      !common::IsAcceptableClientUser(parsed.user, s.domain_names_are_local)) {
    return CountedFailure(ctx, parsed.user);
  }
  const common::OAuth2Outcome verdict =
      common::RunOAuth2Verifier(s.program_folder, "imap", parsed.token, parsed.user, kVerifierTimeLimitMs);
  const std::string trace =
      "mOAuth2Addr=[" + verdict.pattern + "], mAns=[" + WithoutToken(verdict.answer, parsed.token) + "]";
  Imap4Trace(ctx.tag, trace);
  common::DebugPrint("%s\n", trace.c_str());
  std::string user = parsed.user;
  Attempt a;
  a.check = common::CheckUserWithProof(s.accounts, user, verdict.accepted, ctx.local_address_text,
                                       ctx.client_address_text);
  a.outcome = a.check == common::kCheckUserAccepted ? Outcome::kAccepted : Outcome::kFails;
  if (a.outcome == Outcome::kAccepted) ctx.user = user;
  return a;
}

}  // namespace

int Imap4Authenticate(ClientContext& ctx) {
  const std::string& tag = ctx.line.tag;
  if (ctx.state != kStateNotAuthenticated) {
    ctx.reply = tag + " NO already logged in\r\n";
    LogCommand(ctx, kLogFailed);
    return 1;
  }
  if (!ctx.line.arguments || ctx.line.arguments->empty()) {
    ctx.reply = tag + " NO The method is an undefined in AUTHENTICATE.\r\n";
    LogCommand(ctx, kLogFailed);
    return 1;
  }
  const std::string& arguments = *ctx.line.arguments;
  const common::SaslChoice choice = common::ChooseSaslMechanism(arguments, Settings().imap_auth_type);
  if (choice.info == nullptr) {
    // Only the mechanism word goes back: the rest may be a credential.
    ctx.reply = tag + " NO AUTHENTICATE " + LogSafeText(arguments.substr(0, arguments.find(' '))) +
                " isn't supported\r\n";
    LogCommand(ctx, kLogFailed);
    return 1;
  }
  Attempt attempt;
  switch (choice.info->mechanism) {
    case common::SaslMechanism::kPlain:
      attempt = RunPlain(ctx, choice.initial);
      break;
    case common::SaslMechanism::kLogin:
      attempt = RunLogin(ctx, choice.initial);
      break;
    case common::SaslMechanism::kCramMd5:
      attempt = RunCramMd5(ctx);
      break;
    case common::SaslMechanism::kXOAuth2:
      attempt = RunXOAuth2(ctx, choice.initial);
      break;
  }
  const std::string fails = tag + " NO AUTHENTICATE fails\r\n";
  switch (attempt.outcome) {
    case Outcome::kAccepted:
      CompleteLogin(ctx, fails);
      break;
    case Outcome::kFails:
      ctx.reply = fails;
      LogCommand(ctx, kLogFailed);
      break;
    case Outcome::kIllegalArgument:
      ctx.reply = tag + " BAD AUTHENTICATE illegal argument\r\n";
      LogCommand(ctx, kLogFailed);
      break;
    case Outcome::kChallengeError:
      ctx.reply = tag + " BAD AUTHENTICATE challenge/responce err\r\n";
      LogCommand(ctx, kLogFailed);
      break;
  }
  return attempt.check == common::kCheckUserLockedOut ? 0 : 1;
}

}  // namespace orvel::imap4
