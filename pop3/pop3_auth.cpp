// AUTH: SASL PLAIN, LOGIN, CRAM-MD5 and XOAUTH2. Each mechanism yields a
// user name and a password (for XOAUTH2, the account's stored password once
// the verifier has accepted the token) and ends in the PASS step.
#include <openssl/rand.h>

#include <cstdio>

#include "common/base64.h"
#include "common/oauth2_verifier.h"
#include "common/service_state.h"
#include "common/user_confirm.h"
#include "platform/files/file_time.h"
#include "platform/files/folder_lookup.h"
#include "pop3/command_parse.h"
#include "pop3/pop3_log.h"
#include "pop3/pop3_session.h"
#include "pop3/pop3_settings.h"

namespace orvel::pop3 {

namespace {

constexpr std::size_t kDecodeRoom = 4096;  // at most 4095 decoded bytes
// A verifier that has not answered by then is killed, and the token refused.
constexpr int kVerifierTimeLimitMs = 10000;

enum class Mechanism { kNone, kPlain, kLogin, kCramMd5, kXOAuth2 };

struct MechanismName {
  Mechanism mechanism;
  std::string_view name;
};
constexpr MechanismName kMechanisms[] = {
    {Mechanism::kPlain, "PLAIN"},
    {Mechanism::kLogin, "LOGIN"},
    {Mechanism::kCramMd5, "CRAM-MD5"},
    {Mechanism::kXOAuth2, "XOAUTH2"},
};

bool Offered(std::string_view name) { return Settings().auth_mode.find(name) != std::string::npos; }

// The mechanism the argument names: its first word, without regard to case.
Mechanism ChooseMechanism(std::string_view argument, std::string_view* name) {
  for (const MechanismName& m : kMechanisms) {
    if (!Offered(m.name) || argument.size() < m.name.size()) continue;
    if (!platform::NameEqualNoCase(argument.substr(0, m.name.size()), m.name)) continue;
    if (argument.size() > m.name.size() && argument[m.name.size()] != ' ') continue;
    *name = m.name;
    return m.mechanism;
  }
  return Mechanism::kNone;
}

// The text after the mechanism word, blanks skipped; empty for none.
std::string InitialResponse(std::string_view argument, std::string_view mechanism) {
  std::string_view rest = argument.substr(std::min(argument.size(), mechanism.size()));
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

// Decodes an answer; false for a cancelled exchange ("*") or an answer that
// decodes to nothing.
bool Decode(std::string_view answer, std::string& out) {
  out.clear();
  if (answer == "*") return false;
  common::Base64Decode(answer, out, kDecodeRoom);
  return !out.empty();
}

std::string LogonFailed(std::string_view user, int result) {
  return "-ERR " + std::string(user) + " logon failed (" + std::to_string(result) + ") in PASS\r\n";
}

// A failed exchange: one failure counted, the refusal, state 1. 0 when the
// client address is now locked out.
int Fail(ClientContext& ctx, const std::string& user) {
  const int go_on = CountLoginFailure(ctx, user);
  ctx.reply = LogonFailed(user, go_on == 0 ? common::kCheckUserLockedOut : common::kCheckUserRefused);
  ctx.state = kStateAuthorization;
  ctx.user.clear();
  ctx.password.clear();
  return go_on;
}

std::string CramChallenge(const std::string& host) {
  unsigned int random = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof random);
  const auto low = static_cast<std::int32_t>(platform::FileTimeNow() & 0xFFFFFFFFu);
  char text[64];
  std::snprintf(text, sizeof text, "<%06u.%d@", random % 1000000u, low);
  return text + host + ">";
}

std::string ListingReply() {
  std::string reply = "+OK Listing of supported mechanisms follows\r\n";
  if (Offered("XOAUTH2")) reply += "XOAUTH2\r\n";
  if (Offered("CRAM-MD5")) reply += "CRAM-MD5\r\n";
  if (Offered("LOGIN")) reply += "LOGIN\r\n";
  if (Offered("PLAIN")) reply += "PLAIN\r\n";
  return reply + ".\r\n";
}

int RunPlain(ClientContext& ctx, std::string response) {
  if (response.empty() && !Exchange(ctx, Prompt("sendcode:"), response)) return Fail(ctx, {});
  std::string decoded;
  if (!Decode(response, decoded)) return Fail(ctx, {});
  // authorization identity NUL user NUL password
  const std::size_t first = decoded.find('\0');
  const std::size_t second = first == std::string::npos ? std::string::npos : decoded.find('\0', first + 1);
  if (second == std::string::npos) return Fail(ctx, {});
  ctx.user = decoded.substr(first + 1, std::min(second - first - 1, kMaxUser));
  std::string password = decoded.substr(second + 1, kMaxPassword);
  return PassStep(ctx, password, false);
}

int RunLogin(ClientContext& ctx, std::string response) {
  if (response.empty() && !Exchange(ctx, Prompt("username:"), response)) return Fail(ctx, {});
  std::string user;
  if (!Decode(response, user)) return Fail(ctx, {});
  if (user.size() > kMaxUser) user.resize(kMaxUser);
  std::string answer;
  std::string password;
  if (!Exchange(ctx, Prompt("password:"), answer)) return Fail(ctx, user);
  if (answer == "*") return Fail(ctx, user);
  common::Base64Decode(answer, password, kDecodeRoom);
  if (password.size() > kMaxPassword) password.resize(kMaxPassword);
  ctx.user = std::move(user);
  return PassStep(ctx, password, false);
}

int RunCramMd5(ClientContext& ctx) {
  const std::string challenge = CramChallenge(ctx.host_name);
  std::string response;
  if (!Exchange(ctx, Prompt(challenge), response)) return Fail(ctx, {});
  std::string decoded;
  if (!Decode(response, decoded)) return Fail(ctx, {});
  const std::size_t blank = decoded.find(' ');
  const std::string user = decoded.substr(0, std::min(blank, kMaxUser));
  const std::string digest = blank == std::string::npos ? std::string() : decoded.substr(blank + 1);
  std::string stored;
  if (!GetPasswordFile(ctx, user, stored)) {
    const int go_on = CountLoginFailure(ctx, user);
    ctx.reply = "-ERR Unrecognized authentication type\r\n";
    ctx.state = kStateAuthorization;
    ctx.user.clear();
    return go_on;
  }
  // A wrong digest ends here: the check below never runs without the
  // stored password having been proven.
  if (stored.empty() || digest != HmacMd5Hex(stored, challenge)) return Fail(ctx, user);
  ctx.user = user;
  return PassStep(ctx, stored, false);
}

int RunXOAuth2(ClientContext& ctx, std::string response) {
  if (response.empty() && !Exchange(ctx, "+ \r\n", response)) return Fail(ctx, {});
  std::string decoded;
  if (!Decode(response, decoded)) return Fail(ctx, {});
  common::XOAuth2Response parsed;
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
  std::string stored;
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
  std::string_view name;
  const Mechanism mechanism = ChooseMechanism(argument, &name);
  if (mechanism == Mechanism::kNone) {
    // Nothing of the session changes: no half-begun login stays behind.
    ctx.reply = "-ERR Unrecognized authentication type\r\n";
    return 1;
  }
  ctx.state = kStateUser;
  ctx.user.clear();
  ctx.password.clear();
  const std::string initial = InitialResponse(argument, name);
  int result = 1;
  switch (mechanism) {
    case Mechanism::kPlain: result = RunPlain(ctx, initial); break;
    case Mechanism::kLogin: result = RunLogin(ctx, initial); break;
    case Mechanism::kCramMd5: result = RunCramMd5(ctx); break;
    case Mechanism::kXOAuth2: result = RunXOAuth2(ctx, initial); break;
    case Mechanism::kNone: break;
  }
  // The log shows the mechanism and the outcome, never what was exchanged.
  LogCommand(ctx, "AUTH " + std::string(name) + " " + (ctx.reply.starts_with("+") ? "OK" : ""));
  return result;
}

}  // namespace orvel::pop3
