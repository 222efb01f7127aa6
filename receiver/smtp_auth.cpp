#include "receiver/smtp_auth.h"

#include <chrono>
#include <ctime>

#include "common/accounts/accounts.h"
#include "common/accounts/ldap_access.h"
#include "common/accounts/lockout_list.h"
#include "common/accounts/oauth2_verifier.h"
#include "common/accounts/password_file.h"
#include "common/accounts/sasl.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailtext/base64.h"
#include "common/mailtext/client_text.h"
#include "common/mailtext/rfc822_date.h"
#include "common/service/receive_log.h"
#include "common/service/service_state.h"
#include "platform/text/ascii_case.h"
#include "receiver/accept_log.h"
#include "receiver/receiver_accounts.h"
#include "receiver/receiver_settings.h"
#include "receiver/smtp_handlers.h"

namespace orvel::receiver {

using platform::EqualNoCase;
using platform::LowerCopy;
using platform::StartsWithNoCase;

namespace {

constexpr std::string_view kAuthFailed = "535 5.7.0 Authentication failed.\r\n";
constexpr std::string_view kAuthSucceeded = "235 2.0.0 Authentication successful.\r\n";
constexpr std::string_view kNeedEhlo = "503 5.0.0 Need EHLO before AUTH\r\n";
constexpr std::string_view kNotEnabled = "503 5.5.1 Error: authentication not enabled.\r\n";
constexpr std::string_view kUnrecognized = "504 5.7.4 Unrecognized authentication type.\r\n";
constexpr std::string_view kCancelled = "501 5.0.0 The client wanted to cancel authentication.\r\n";

// The line up to its first CR, LF or backspace.
std::string_view CutLine(std::string_view line) {
  const std::size_t end = line.find_first_of("\r\n\b");
  return end == std::string_view::npos ? line : line.substr(0, end);
}

// The response equals what the stored secret expects. An empty secret
// expects nothing: a mailbox without a password cannot be logged into.
bool ResponseMatches(int mechanism, std::string_view response, std::string_view stored,
                     std::string_view challenge) {
  if (stored.empty()) return false;
  if (mechanism == kAuthCramMd5) return common::CramMd5Matches(challenge, stored, response);
  return common::SecretEqual(stored, response);
}

// The mailbox folder of the account named in an attempt (empty when none
// was named, or the name cannot have one).
std::string AttemptFolder(const ClientContext& ctx, std::string_view user) {
  std::string folder;
  if (common::UsableAccountName(user) != 0) {
    common::GetBaseDirectory(Settings().mailbox, user, ctx.local_address_text, folder);
  }
  return folder;
}

// Reads the account's password file; also sets the session's FROM
// security level from it.
bool ReadStoredPassword(ClientContext& ctx, std::string_view user, std::string& stored) {
  const ReceiverSettings& s = Settings();
  const std::string folder = AttemptFolder(ctx, user);
  std::uint32_t level = static_cast<std::uint32_t>(ctx.from_sec_level);
  const int found = common::GetAuthenticationFile(s.mailbox, folder, user, stored, level);
  ctx.from_sec_level = static_cast<int>(level);
  return found != 0;
}

// The account check: the account's password file (own account database and
// system accounts), or the directory (with the verified-password cache).
// `initial` marks PLAIN with initial response, which the directory alone
// decides.
bool CheckAccount(ClientContext& ctx, const std::string& user, const std::string& response, int mechanism,
                  bool initial) {
  if (common::UsableAccountName(user) == 0) return false;
  AccountSources src = ReceiverAccounts(ctx.tag);
  std::string stored;

  if (src.backend() == common::AccountBackend::kLdap) {
    const common::ClientUserName name = common::SplitClientUserName(user);
    // No name would bind anonymously.
    if (name.account.empty()) return false;
    common::WriteReceiveLog(ctx.tag, "USER=[" + common::EscapeControlCharacters(name.account) +
                                         "] PASS=[****] / Domain=[" + src.membership + "]");
    common::LdapQuery query;
    query.server = src.membership.empty() ? "localhost" : src.membership;
    query.port = src.ldap_port;
    query.domain = name.domain;
    query.bind_id = name.account;
    query.password = response;
    const bool cache = src.CacheOn();
    const std::string key = common::AccountCacheName(src, name.account, name.domain);

    // A cached digest stands for a password, never for a CRAM-MD5 answer.
    if (cache && mechanism != kAuthCramMd5) {
      std::string presented = response;
      int flag = 0;
      const int hit = src.id_cache->GetIDCashList(key, &presented, "pw", &flag);
      common::WipeSecret(presented);
      if (hit != 0) {
        common::WriteReceiveLog(ctx.tag,
                                "LogonUser(" + common::EscapeControlCharacters(user) + ") Cache Success.");
        return flag != 0;
      }
    }
    if (!initial) {
      if (!ReadStoredPassword(ctx, user, stored) ||
          !ResponseMatches(mechanism, response, stored, ctx.auth_challenge)) {
        common::WipeSecret(stored);
        common::WipeSecret(query.password);
        return false;
      }
      if (mechanism == kAuthCramMd5 || mechanism == kAuthXOAuth2) query.password = stored;
      common::WipeSecret(stored);
    }
    const bool ok = common::CheckLDAPUser(query, src.ldap) == 1;
    if (ok && cache) src.id_cache->SetIDCashList(key, query.password, "pw");
    common::WipeSecret(query.password);
    return ok;
  }

  const bool ok = ReadStoredPassword(ctx, user, stored) &&
                  ResponseMatches(mechanism, response, stored, ctx.auth_challenge);
  common::WipeSecret(stored);
  return ok;
}

// The acceptlog session line that CloseClient completes.
void PrepareSessionLine(ClientContext& ctx, std::string_view mechanism, std::string_view user, bool success) {
  const ReceiverSettings& s = Settings();
  if (s.acceptlog_enabled == 0) return;
  std::chrono::system_clock::time_point now;
  ctx.date_text = common::MakeRfc822Date(&now);
  ctx.session_time = now;
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  ctx.acceptlog_file = AcceptLogPath(local).string();
  std::string line = "[" + common::LogTimeStamp(local) + "], (" + ctx.local_name + "), " +
                     ctx.client_host_name + "[" + ctx.client_address_text + "], AUTH-" +
                     std::string(mechanism) + ":" + common::EscapeControlCharacters(user) + " [" +
                     (success ? "success" : "failed") + "]";
  if (line.size() > 513) line.resize(513);
  ctx.acceptlog_line = std::move(line);
}

// How an AUTH command or answer ended, for the lock-out step: the reply
// text is the client's, the outcome is the session's.
enum class AuthOutcome { kNoVerdict, kRefused, kAccepted };

// The lock-out step after a command or answer: a refused exchange counts a
// failure for the client address in the named account's mailbox folder (the
// spool's authlock folder when there is none), an accepted one clears that
// count. 0 when the client address is now locked out: the session ends
// after the reply.
int LockoutStep(ClientContext& ctx, std::string_view user, AuthOutcome outcome) {
  const ReceiverSettings& s = Settings();
  if (outcome == AuthOutcome::kNoVerdict || s.lockout.auth_lock_out == 0) return 1;
  const std::string folder = AttemptFolder(ctx, user);
  if (outcome == AuthOutcome::kRefused) {
    common::CountLockout(s.lockout, ctx.client_address_text, folder, 1);
    if (common::HiddenMyIP(s.lockout, ctx.client_address_text, 1) != 0) {
      ctx.command_line.clear();
      return 0;
    }
  } else {
    common::CountLockout(s.lockout, ctx.client_address_text, folder, 0);
  }
  return 1;
}

int VerifierTimeLimitMs() {
  const std::uint32_t timeout = Settings().timeout;
  if (timeout == 0 || timeout >= static_cast<std::uint32_t>(kMaxVerifierMs / 1000)) {
    return kMaxVerifierMs;
  }
  return static_cast<int>(timeout) * 1000;
}

// XOAUTH2: the verifier of the program folder's oauth2.dat must accept the
// token for the user the client names; the account's stored password then
// stands for the response. False when anything is missing or refused.
bool XOAuth2Answer(ClientContext& ctx, std::string_view line, std::string& user, std::string& response) {
  std::string decoded;
  if (!common::DecodeSaslAnswer(line, kMaxXOAuth2Answer, decoded) || decoded.empty()) return false;
  common::XOAuth2Response parsed;
  const bool ok = common::ParseXOAuth2Response(decoded, parsed);
  common::WipeSecret(decoded);
  if (!ok || parsed.token.empty() || common::UsableAccountName(parsed.user) == 0) {
    common::WipeSecret(parsed.token);
    return false;
  }
  user = parsed.user;
  const common::OAuth2Outcome outcome = common::RunOAuth2Verifier(
      Settings().program_folder, "smtp", parsed.token, parsed.user, VerifierTimeLimitMs());
  common::WipeSecret(parsed.token);
  const std::string trace = "mOAuth2Addr=[" + outcome.pattern + "], mAns=[" + outcome.answer + "]";
  common::WriteReceiveLog(ctx.tag, trace);
  common::DebugPrint("%s\n", trace.c_str());
  if (!outcome.accepted) return false;
  std::string stored;
  if (!ReadStoredPassword(ctx, user, stored)) return false;
  response = std::move(stored);
  return true;
}

// PLAIN with initial response: checked within the AUTH command. The user
// named in it, for the lock-out step, and whether it was accepted.
bool AuthPlainInitial(ClientContext& ctx, std::string_view text, std::string& user) {
  ctx.auth_mechanism = kAuthPlainInitial;
  SetReply(ctx, std::string(kAuthFailed));
  std::string decoded;
  common::SaslPlainAnswer plain;
  const common::SecretWipe wipe(decoded, plain.password);
  bool ok = false;
  if (common::DecodeSaslAnswer(text, kMaxAuthAnswer, decoded) && common::SplitSaslPlain(decoded, plain)) {
    ctx.auth_user = plain.authcid;
    // No account may act for another one.
    ok = common::SaslIdentityAllowed(plain) &&
         CheckAccount(ctx, plain.authcid, plain.password, kAuthPlainInitial, true);
  }
  if (ok) {
    ctx.authenticated = true;
    ctx.state = kStateHelo;
    SetReply(ctx, std::string(kAuthSucceeded));
  }
  PrepareSessionLine(ctx, "PLAIN", plain.authcid, ok);
  user = plain.authcid;
  return ok;
}

const char* MechanismName(int mechanism) {
  switch (mechanism) {
    case kAuthLoginPassword:
      return "LOGIN";
    case kAuthCramMd5:
      return "CRAM-MD5";
    case kAuthPlain:
      return "PLAIN";
    case kAuthXOAuth2:
      return "XOAUTH2";
    default:
      return "PLAIN";
  }
}

// LOGIN's user name arrived: the password is asked for next.
void AskLoginPassword(ClientContext& ctx, const std::string& line) {
  ctx.state = kStateAuthPending;
  ctx.auth_user = line;
  ctx.auth_mechanism = kAuthLoginPassword;
  ctx.auth_challenge_base64 = common::Base64Encode("password:");
  SetReply(ctx, "334 " + ctx.auth_challenge_base64 + "\r\n");
}

// The user and the secret that a mechanism's final answer carries. false
// when the answer cannot be used (the user may still be named for the log).
bool SplitAuthAnswer(ClientContext& ctx, int mechanism, const std::string& line, std::string& user,
                     std::string& response) {
  std::string answer;
  const common::SecretWipe wipe(answer);
  bool usable = true;
  if (mechanism >= kAuthLoginPassword && mechanism <= kAuthPlain) {
    usable = common::DecodeSaslAnswer(line, kMaxAuthAnswer, answer);
  }
  switch (mechanism) {
    case kAuthLoginPassword: {
      std::string name;
      usable = usable && common::DecodeSaslAnswer(ctx.auth_user, kMaxAuthAnswer, name);
      user = std::move(name);
      response = answer;
      return usable;
    }
    case kAuthCramMd5:
      if (!common::SplitCramMd5Answer(answer, user, response)) {
        user.clear();
        return false;
      }
      return usable;
    case kAuthPlain: {
      common::SaslPlainAnswer plain;
      const common::SecretWipe wipe_password(plain.password);
      usable = usable && common::SplitSaslPlain(answer, plain);
      // No account may act for another one.
      usable = usable && common::SaslIdentityAllowed(plain);
      user = plain.authcid;
      response = plain.password;
      return usable;
    }
    case kAuthXOAuth2:
      return XOAuth2Answer(ctx, line, user, response);
    default:
      return false;
  }
}

// The final answer of an exchange: the account check, the reply, and the
// session line; `user` is the name the answer gave. true when accepted.
bool CompleteAuthExchange(ClientContext& ctx, const std::string& line, std::string& user) {
  ctx.state = kStateHelo;
  const int mechanism = ctx.auth_mechanism;
  std::string response;
  const bool usable = SplitAuthAnswer(ctx, mechanism, line, user, response);
  bool ok = false;
  if (usable && common::UsableAccountName(user) != 0) {
    ctx.auth_user = user;
    ok = CheckAccount(ctx, user, response, mechanism, false);
  }
  common::WipeSecret(response);
  if (ok) {
    ctx.authenticated = true;
    SetReply(ctx, std::string(kAuthSucceeded));
  } else {
    // A refused exchange leaves the session as EHLO left it, so the
    // client may try another mechanism or other credentials.
    ctx.state = kStateEhlo;
  }
  PrepareSessionLine(ctx, MechanismName(mechanism), user, ok);
  return ok;
}

AuthOutcome OutcomeOf(bool accepted) { return accepted ? AuthOutcome::kAccepted : AuthOutcome::kRefused; }

}  // namespace

int HandleAuth(ClientContext& ctx) {
  const ReceiverSettings& s = Settings();
  std::string user;
  AuthOutcome outcome = AuthOutcome::kNoVerdict;
  if (ctx.authenticated) {
    SetReply(ctx, "503 5.5.1 " + ctx.local_name + " Duplicate AUTH\r\n");
  } else if (ctx.state != kStateEhlo) {
    SetReply(ctx, std::string(kNeedEhlo));
  } else {
    const std::string mode = LowerCopy(s.smtp_auth_mode);
    SetReply(ctx, std::string(mode.find("no") != std::string::npos ? kNotEnabled : kUnrecognized));
    const std::string_view line = CutLine(ctx.command_line);
    std::size_t verb_end = line.find_first_not_of(' ');
    verb_end = verb_end == std::string_view::npos ? line.size() : verb_end + 4;
    if (verb_end < line.size() && line[verb_end] == ' ' && verb_end + 1 < line.size()) {
      ctx.auth_challenge = common::MakeCramMd5Challenge(ctx.local_name);
      const common::SaslChoice choice =
          common::ChooseSaslMechanism(line.substr(verb_end + 1), s.smtp_auth_mode);
      // A mechanism that takes no initial response does not know one.
      if (choice.info != nullptr && (!choice.initial || choice.info->initial_response)) {
        switch (choice.info->mechanism) {
          case common::SaslMechanism::kPlain:
            if (choice.initial) {
              outcome = OutcomeOf(AuthPlainInitial(ctx, *choice.initial, user));
            } else {
              ctx.auth_mechanism = kAuthPlain;
              ctx.auth_challenge_base64.clear();
              SetReply(ctx, "334 \r\n");
              ctx.state = kStateAuthPending;
            }
            break;
          case common::SaslMechanism::kLogin:
            if (choice.initial) {
              ctx.auth_mechanism = kAuthLoginPassword;
              ctx.auth_user = std::string(*choice.initial);
              ctx.auth_challenge_base64 = "LOGIN";
              SetReply(ctx, "334 LOGIN\r\n");
            } else {
              ctx.auth_mechanism = kAuthLoginUser;
              ctx.auth_user.clear();
              ctx.auth_challenge_base64 = common::Base64Encode("username:");
              SetReply(ctx, "334 " + ctx.auth_challenge_base64 + "\r\n");
            }
            ctx.state = kStateAuthPending;
            break;
          case common::SaslMechanism::kCramMd5:
            ctx.auth_mechanism = kAuthCramMd5;
            ctx.auth_challenge_base64 = common::Base64Encode(ctx.auth_challenge);
            SetReply(ctx, "334 " + ctx.auth_challenge_base64 + "\r\n");
            ctx.state = kStateAuthPending;
            break;
          case common::SaslMechanism::kXOAuth2:
            ctx.auth_mechanism = kAuthXOAuth2;
            ctx.auth_user.clear();
            ctx.state = kStateAuthPending;
            if (choice.initial) {
              ctx.command_line = std::string(*choice.initial);
              return HandleAuthResponse(ctx);
            }
            ctx.auth_challenge_base64.clear();
            SetReply(ctx, "334 \r\n");
            break;
        }
      }
    }
  }
  const int result = LockoutStep(ctx, user, outcome);
  ctx.command_line.clear();
  return result;
}

int HandleAuthResponse(ClientContext& ctx) {
  if (ctx.state >= kStateGreeted && ctx.state <= kStateAuthCancelled) {
    SetReply(ctx, std::string(kNeedEhlo));
    ctx.command_line.clear();
    return 1;
  }
  SetReply(ctx, std::string(kAuthFailed));
  std::string user;
  AuthOutcome outcome = AuthOutcome::kRefused;
  if (ctx.state == kStateAuthPending) {
    const std::string line(CutLine(ctx.command_line));
    if (!line.empty() && line[0] == '*') {
      SetReply(ctx, std::string(kCancelled));
      ctx.state = kStateAuthCancelled;
      outcome = AuthOutcome::kNoVerdict;
    } else if (ctx.auth_mechanism == kAuthLoginUser) {
      AskLoginPassword(ctx, line);
      ctx.command_line.clear();
      return 1;
    } else {
      outcome = OutcomeOf(CompleteAuthExchange(ctx, line, user));
    }
  }
  const int result = LockoutStep(ctx, user, outcome);
  ctx.command_line.clear();
  return result;
}

}  // namespace orvel::receiver
