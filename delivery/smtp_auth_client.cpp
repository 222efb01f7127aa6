/*
 * Logs the SMTP client in at a gateway. Authenticate decides whether a login applies, gathers
 * password and token, lets ChooseAuthMechanism pick one mechanism and runs its exchange over the
 * open connection. The server's last reply stays in rcp.mAnswer, and the local copies of the
 * secrets are wiped before the result is returned. A refused mechanism is not followed by an
 * attempt with another one.
 */
#include "delivery/smtp_auth_client.h"

#include <array>

#include "common/accounts/sasl.h"
#include "common/accounts/secret_text.h"
#include "common/mailtext/base64.h"
#include "delivery/agent_state.h"
#include "delivery/smtp_client.h"
#include "delivery/xoauth2_token.h"

namespace orvel::delivery {

namespace {

using common::WipeSecret;

struct Mechanism {
  std::string_view name;
  bool needs_tls;  // the secret itself goes on the wire
  bool needs_password;
  bool needs_token;
};

// In the order of preference.
constexpr std::array<Mechanism, 4> kMechanisms = {{
    {"XOAUTH2", true, false, true},
    {"CRAM-MD5", false, true, false},
    {"LOGIN", true, true, false},
    {"PLAIN", true, true, false},
}};

// Only an empty text or exactly "NO" turns the login off.
bool AuthOff(std::string_view mode) { return mode.empty() || mode == "NO"; }

// Sends one line; reads the reply into mAnswer.
AuthResult Step(SmtpConnection& c, RcpInfo& rcp, const std::string& line, bool secret) {
  if (!SendCommand(c, line, secret)) return AuthResult::kWriteFailed;
  // kDone means the reply was accepted, not that the login is complete: a 334 challenge counts as
  // done too.
  return ReadReply(c, &rcp.mAnswer) != 0 ? AuthResult::kDone : AuthResult::kRefused;
}

AuthResult XOAuth2(SmtpConnection& c, RcpInfo& rcp, const std::string& user, const std::string& token) {
  AuthResult r = Step(c, rcp, "AUTH XOAUTH2", false);
  if (r != AuthResult::kDone) return r;
  // The literals are split because a hex escape takes in following hex digits: "\x01auth" would
  // begin with the single byte 0x1a and lose the "a".
  std::string answer = "user=" + user + "\x01" + "auth=Bearer " + token + "\x01\x01";
  std::string encoded = common::Base64Encode(answer);
  WipeSecret(answer);
  r = Step(c, rcp, encoded, true);
  WipeSecret(encoded);
  // A server that refuses the token sends its reason as a challenge and
  // waits for an empty line before its final reply.
  if (r == AuthResult::kDone && rcp.mAnswer.rfind("334", 0) == 0) r = Step(c, rcp, "", false);
  // A refused token is dropped so that a later login does not present it again. A write failure
  // says nothing about the token, which is then kept.
  if (r == AuthResult::kRefused) DropXOAuth2Token(rcp.mServer);
  return r;
}

AuthResult CramMd5(SmtpConnection& c, RcpInfo& rcp, const std::string& user, const std::string& password) {
  AuthResult r = Step(c, rcp, "AUTH CRAM-MD5", false);
  if (r != AuthResult::kDone) return r;
  // Skips the reply code and the character after it: "334 PDEy" leaves "PDEy". A reply of four
  // characters or fewer leaves an empty challenge.
  std::string text = rcp.mAnswer.size() > 4 ? rcp.mAnswer.substr(4) : std::string();
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  std::string challenge;
  common::Base64Decode(text, challenge, text.size() + 1);
  std::string answer = CramMd5Answer(user, password, challenge);
  std::string encoded = common::Base64Encode(answer);
  WipeSecret(answer);
  r = Step(c, rcp, encoded, true);
  WipeSecret(encoded);
  return r;
}

AuthResult Login(SmtpConnection& c, RcpInfo& rcp, const std::string& user, const std::string& password) {
  AuthResult r = Step(c, rcp, "AUTH LOGIN", false);
  if (r != AuthResult::kDone) return r;
  r = Step(c, rcp, common::Base64Encode(user), true);
  if (r != AuthResult::kDone) return r;
  std::string encoded = common::Base64Encode(password);
  r = Step(c, rcp, encoded, true);
  WipeSecret(encoded);
  return r;
}

// Sends everything in one line, so a single reply decides. User "a" and password "b" make the four
// bytes 0, a, 0, b before encoding. SendCommand is called directly so the line can be wiped before
// the wait for the reply.
AuthResult Plain(SmtpConnection& c, RcpInfo& rcp, const std::string& user, const std::string& password) {
  std::string answer;
  answer += '\0';
  answer += user;
  answer += '\0';
  answer += password;
  std::string line = "AUTH PLAIN " + common::Base64Encode(answer);
  WipeSecret(answer);
  if (!SendCommand(c, line, true)) {
    WipeSecret(line);
    return AuthResult::kWriteFailed;
  }
  WipeSecret(line);
  return ReadReply(c, &rcp.mAnswer) != 0 ? AuthResult::kDone : AuthResult::kRefused;
}

}  // namespace

// Takes the first table entry that is in the setting, offered by the server and usable now. With
// "CRAM-MD5 LOGIN" set and LOGIN and PLAIN offered, the result is LOGIN under TLS and empty
// without it. `ehlo_upper` must be in upper case, as the search is case-sensitive.
std::string ChooseAuthMechanism(std::string_view mode, std::string_view ehlo_upper, bool tls,
                                bool have_password, bool have_token) {
  if (AuthOff(mode)) return {};
  for (const Mechanism& m : kMechanisms) {
    if (mode.find(m.name) == std::string_view::npos) continue;
    if (ehlo_upper.find(m.name) == std::string_view::npos) continue;
    if (m.needs_tls && !tls) continue;
    if (m.needs_password && !have_password) continue;
    if (m.needs_token && !have_token) continue;
    return std::string(m.name);
  }
  return {};
}

std::string CramMd5Answer(std::string_view user, std::string_view password, std::string_view challenge) {
  return std::string(user) + " " + common::CramMd5Digest(challenge, password);
}

AuthResult Authenticate(SmtpConnection& c, RcpInfo& rcp, std::string_view ehlo_upper) {
  const AgentSettings& s = Settings();
  const GatewayCredentials& g = rcp.mGateway;
  // Credentials go only to a gateway route, so a domain's own host or a cached MX host is not
  // offered them. Mode "0" switches the login off for one gateway.
  if (s.esmtp == 0 || !g.gateway || g.mode == "0" || AuthOff(s.smtp_auth_mode)) return AuthResult::kSkipped;

  const bool tls = c.transport.tls();
  std::string password = !g.password.empty() ? g.password : s.smtp_auth_pass;
  std::string token;
  // Checked beforehand so that a token is only fetched when the setting, the server and TLS would
  // allow its use.
  const bool xoauth2_possible = s.smtp_auth_mode.find("XOAUTH2") != std::string::npos &&
                                ehlo_upper.find("XOAUTH2") != std::string_view::npos && tls;
  if (xoauth2_possible) TakeXOAuth2Token(rcp.mServer, g, token);
  const std::string mechanism =
      ChooseAuthMechanism(s.smtp_auth_mode, ehlo_upper, tls, !password.empty(), !token.empty());
  AuthResult result = AuthResult::kSkipped;
  if (mechanism == "XOAUTH2") {
    result = XOAuth2(c, rcp, XOAuth2User(g, rcp.mFrom), token);
  } else if (!mechanism.empty()) {
    // The gateway's own user comes first, then the configured id, then the sender address.
    const std::string user = !g.user.empty() ? g.user : !s.smtp_auth_id.empty() ? s.smtp_auth_id : rcp.mFrom;
    if (mechanism == "CRAM-MD5") {
      result = CramMd5(c, rcp, user, password);
    } else if (mechanism == "LOGIN") {
      result = Login(c, rcp, user, password);
    } else {
      result = Plain(c, rcp, user, password);
    }
  }
  // `password` is a copy, so wiping it leaves the settings and the gateway entry intact for the
  // next connection.
  WipeSecret(password);
  WipeSecret(token);
  return result;
}

}  // namespace orvel::delivery
