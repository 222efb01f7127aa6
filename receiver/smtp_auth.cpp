#include "receiver/smtp_auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "common/base64.h"
#include "common/ldap_access.h"
#include "common/lockout_list.h"
#include "common/mailbox_folder.h"
#include "common/oauth2_verifier.h"
#include "common/password_file.h"
#include "common/receive_log.h"
#include "common/rfc822_date.h"
#include "common/service_state.h"
#include "platform/files/file_time.h"
#include "platform/text/ascii_case.h"
#include "receiver/accept_log.h"
#include "receiver/account_sources.h"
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

// Base64 text decoded whole; false when more than `limit` bytes come out.
bool DecodeAnswer(std::string_view text, std::size_t limit, std::string& out) {
  common::Base64Decode(text, out, text.size() + 1);
  if (out.size() > limit) {
    OPENSSL_cleanse(out.data(), out.size());
    out.clear();
    return false;
  }
  return true;
}

void Wipe(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

// A name as a log line may show it: control characters would start a line
// of their own.
std::string LogSafe(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return out;
}

// The response equals what the stored secret expects. An empty secret
// expects nothing: a mailbox without a password cannot be logged into.
bool ResponseMatches(int mechanism, std::string_view response, std::string_view stored,
                     std::string_view challenge) {
  if (stored.empty()) return false;
  const std::string expected =
      mechanism == kAuthCramMd5 ? CramMd5Digest(challenge, stored) : std::string(stored);
  return expected.size() == response.size() &&
         CRYPTO_memcmp(expected.data(), response.data(), expected.size()) == 0;
}

// The mailbox folder of the account named in an attempt (empty when none
// was named, or the name cannot have one).
std::string AttemptFolder(const ClientContext& ctx, std::string_view user) {
  std::string folder;
  if (AcceptableLoginName(user) != 0) {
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
bool CheckAccount(ClientContext& ctx, const std::string& user, const std::string& response,
                  int mechanism, bool initial) {
  if (AcceptableLoginName(user) == 0) return false;
  AccountSources src = ReceiverAccounts(ctx.tag);
  std::string stored;

  if (src.backend() == AccountBackend::kLdap) {
    std::string name = user;
    std::string domain;
    if (const std::size_t at = name.find('@'); at != std::string::npos) {
      domain = name.substr(at + 1);
      name.resize(at);
    } else if (const std::size_t percent = name.find('%'); percent != std::string::npos) {
      domain = name.substr(percent + 1);
      name.resize(percent);
    }
    // No name would bind anonymously.
    if (name.empty()) return false;
    common::WriteReceiveLog(ctx.tag, "USER=[" + LogSafe(name) + "] PASS=[****] / Domain=[" +
                                         src.membership + "]");
    common::LdapQuery query;
    query.server = src.membership.empty() ? "localhost" : src.membership;
    query.port = src.ldap_port;
    query.domain = domain;
    query.bind_id = name;
    query.password = response;
    const bool cache = src.cache_live_time() > 0;

    // A cached digest stands for a password, never for a CRAM-MD5 answer.
    if (cache && mechanism != kAuthCramMd5) {
      std::string presented = response;
      int flag = 0;
      const int hit = src.id_cache->GetIDCashList(user, &presented, "pw", &flag);
      Wipe(presented);
      if (hit != 0) {
        common::WriteReceiveLog(ctx.tag, "LogonUser(" + LogSafe(user) + ") Cache Success.");
        return flag != 0;
      }
    }
    if (!initial) {
      if (!ReadStoredPassword(ctx, user, stored) ||
          !ResponseMatches(mechanism, response, stored, ctx.auth_challenge)) {
        Wipe(stored);
        Wipe(query.password);
        return false;
      }
      if (mechanism == kAuthCramMd5 || mechanism == kAuthXOAuth2) query.password = stored;
      Wipe(stored);
    }
    const bool ok = common::CheckLDAPUser(query, src.ldap) == 1;
    if (ok && cache) src.id_cache->SetIDCashList(user, query.password, "pw");
    Wipe(query.password);
    return ok;
  }

  const bool ok = ReadStoredPassword(ctx, user, stored) &&
                  ResponseMatches(mechanism, response, stored, ctx.auth_challenge);
  Wipe(stored);
  return ok;
}

// The acceptlog session line that CloseClient completes.
void PrepareSessionLine(ClientContext& ctx, std::string_view mechanism, std::string_view user,
                        bool success) {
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
                     std::string(mechanism) + ":" + LogSafe(user) + " [" +
                     (success ? "success" : "failed") + "]";
  if (line.size() > 513) line.resize(513);
  ctx.acceptlog_line = std::move(line);
}

// The lock-out step after a final reply: a refusal counts a failure for the
// client address in the named account's mailbox folder (the spool's
// authlock folder when there is none), a success clears that count. 0 when
// the client address is now locked out: the session ends after the reply.
int LockoutStep(ClientContext& ctx, std::string_view user) {
  const ReceiverSettings& s = Settings();
  if (ctx.reply.starts_with("334 ") || s.lockout.auth_lock_out == 0) return 1;
  const std::string folder = AttemptFolder(ctx, user);
  if (ctx.reply == kAuthFailed) {
    common::CountLockout(s.lockout, ctx.client_address_text, folder, 1);
    if (common::HiddenMyIP(s.lockout, ctx.client_address_text, 1) != 0) {
      ctx.command_line.clear();
      return 0;
    }
  } else if (ctx.reply == kAuthSucceeded) {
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
bool XOAuth2Answer(ClientContext& ctx, std::string_view line, std::string& user,
                   std::string& response) {
  std::string decoded;
  if (!DecodeAnswer(line, kMaxXOAuth2Answer, decoded) || decoded.empty()) return false;
  common::XOAuth2Response parsed;
  const bool ok = common::ParseXOAuth2Response(decoded, parsed);
  Wipe(decoded);
  if (!ok || parsed.token.empty() || AcceptableLoginName(parsed.user) == 0) {
    Wipe(parsed.token);
    return false;
  }
  user = parsed.user;
  const common::OAuth2Outcome outcome = common::RunOAuth2Verifier(
      Settings().program_folder, "smtp", parsed.token, parsed.user, VerifierTimeLimitMs());
  Wipe(parsed.token);
  const std::string trace = "mOAuth2Addr=[" + outcome.pattern + "], mAns=[" + outcome.answer + "]";
  common::WriteReceiveLog(ctx.tag, trace);
  common::DebugPrint("%s\n", trace.c_str());
  if (!outcome.accepted) return false;
  std::string stored;
  if (!ReadStoredPassword(ctx, user, stored)) return false;
  response = std::move(stored);
  return true;
}

const char* MechanismName(int mechanism) {
  switch (mechanism) {
    case kAuthLoginPassword: return "LOGIN";
    case kAuthCramMd5: return "CRAM-MD5";
    case kAuthPlain: return "PLAIN";
    case kAuthXOAuth2: return "XOAUTH2";
    default: return "PLAIN";
  }
}

}  // namespace

std::string MakeAuthChallenge(std::string_view local_name) {
  unsigned char random[2] = {0, 0};
  if (RAND_bytes(random, sizeof random) != 1) {
    // Without random bytes the time alone still varies the challenge.
    random[0] = random[1] = 0;
  }
  const int number = ((random[0] << 8) | random[1]) & 0x7fff;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::uint64_t ticks = platform::TimespecToFileTime(now);
  const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(ticks & 0xffffffffu));
  char head[40];
  std::snprintf(head, sizeof head, "<%06d.%d@", number, static_cast<int>(low));
  return std::string(head) + std::string(local_name) + ">";
}

std::string CramMd5Digest(std::string_view challenge, std::string_view secret) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_md5(), secret.data(), static_cast<int>(secret.size()),
           reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest,
           &length) == nullptr) {
    return {};
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

int AcceptableLoginName(std::string_view name) {
  if (name.empty() || name.size() > kMaxAuthUser) return 0;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '/' || c == '\\') return 0;
  }
  return 1;
}

bool SplitPlainResponse(std::string_view decoded, std::string& user, std::string& password) {
  user.clear();
  password.clear();
  const std::size_t first = decoded.find('\0');
  if (first == std::string_view::npos) return false;
  const std::size_t second = decoded.find('\0', first + 1);
  if (second == std::string_view::npos) return false;
  user = std::string(decoded.substr(first + 1, second - first - 1));
  password = std::string(decoded.substr(second + 1));
  return true;
}

int HandleAuth(ClientContext& ctx) {
  const ReceiverSettings& s = Settings();
  std::string user;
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
      ctx.auth_challenge = MakeAuthChallenge(ctx.local_name);
      const std::string_view arg = line.substr(verb_end + 1);
      auto offered = [&](std::string_view name) { return mode.find(name) != std::string::npos; };

      if (StartsWithNoCase(arg, "PLAIN ") && offered("plain")) {
        ctx.auth_mechanism = kAuthPlainInitial;
        SetReply(ctx, std::string(kAuthFailed));
        std::string decoded;
        std::string password;
        bool ok = false;
        if (DecodeAnswer(arg.substr(6), kMaxAuthAnswer, decoded) &&
            SplitPlainResponse(decoded, user, password)) {
          ctx.auth_user = user;
          ok = CheckAccount(ctx, user, password, kAuthPlainInitial, true);
        }
        Wipe(decoded);
        Wipe(password);
        if (ok) {
          ctx.authenticated = true;
          ctx.state = kStateHelo;
          SetReply(ctx, std::string(kAuthSucceeded));
        }
        PrepareSessionLine(ctx, "PLAIN", user, ok);
      } else if (EqualNoCase(arg, "PLAIN") && offered("plain")) {
        ctx.auth_mechanism = kAuthPlain;
        ctx.auth_challenge_base64.clear();
        SetReply(ctx, "334 \r\n");
        ctx.state = kStateAuthPending;
      } else if (StartsWithNoCase(arg, "LOGIN ") && offered("login")) {
        ctx.auth_mechanism = kAuthLoginPassword;
        ctx.auth_user = std::string(arg.substr(6));
        ctx.auth_challenge_base64 = "LOGIN";
        SetReply(ctx, "334 LOGIN\r\n");
        ctx.state = kStateAuthPending;
      } else if (EqualNoCase(arg, "LOGIN") && offered("login")) {
        ctx.auth_mechanism = kAuthLoginUser;
        ctx.auth_user.clear();
        ctx.auth_challenge_base64 = common::Base64Encode("username:");
        SetReply(ctx, "334 " + ctx.auth_challenge_base64 + "\r\n");
        ctx.state = kStateAuthPending;
      } else if (EqualNoCase(arg, "CRAM-MD5") && offered("cram-md5")) {
        ctx.auth_mechanism = kAuthCramMd5;
        ctx.auth_challenge_base64 = common::Base64Encode(ctx.auth_challenge);
        SetReply(ctx, "334 " + ctx.auth_challenge_base64 + "\r\n");
        ctx.state = kStateAuthPending;
      } else if (StartsWithNoCase(arg, "XOAUTH2 ") && offered("xoauth2")) {
        ctx.auth_mechanism = kAuthXOAuth2;
        ctx.auth_user.clear();
        ctx.state = kStateAuthPending;
        ctx.command_line = std::string(arg.substr(8));
        return HandleAuthResponse(ctx);
      } else if (EqualNoCase(arg, "XOAUTH2") && offered("xoauth2")) {
        ctx.auth_mechanism = kAuthXOAuth2;
        ctx.auth_user.clear();
        ctx.auth_challenge_base64.clear();
        SetReply(ctx, "334 \r\n");
        ctx.state = kStateAuthPending;
      }
    }
  }
  const int result = LockoutStep(ctx, user);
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
  if (ctx.state == kStateAuthPending) {
    const std::string line(CutLine(ctx.command_line));
    if (!line.empty() && line[0] == '*') {
      SetReply(ctx, std::string(kCancelled));
      ctx.state = kStateAuthCancelled;
    } else {
      ctx.state = kStateHelo;
      const int mechanism = ctx.auth_mechanism;
      std::string answer;
      bool usable = true;
      if (mechanism >= kAuthLoginPassword && mechanism <= kAuthPlain) {
        usable = DecodeAnswer(line, kMaxAuthAnswer, answer);
      }
      std::string response;
      switch (mechanism) {
        case kAuthLoginPassword: {
          std::string name;
          usable = usable && DecodeAnswer(ctx.auth_user, kMaxAuthAnswer, name);
          user = std::move(name);
          response = answer;
          break;
        }
        case kAuthLoginUser:
          ctx.state = kStateAuthPending;
          ctx.auth_user = line;
          ctx.auth_mechanism = kAuthLoginPassword;
          ctx.auth_challenge_base64 = common::Base64Encode("password:");
          SetReply(ctx, "334 " + ctx.auth_challenge_base64 + "\r\n");
          Wipe(answer);
          ctx.command_line.clear();
          return 1;
        case kAuthCramMd5: {
          const std::size_t blank = answer.find(' ');
          if (blank == std::string::npos) {
            usable = false;
          } else {
            user = answer.substr(0, blank);
            response = answer.substr(blank + 1);
          }
          break;
        }
        case kAuthPlain:
          usable = usable && SplitPlainResponse(answer, user, response);
          break;
        case kAuthXOAuth2:
          usable = XOAuth2Answer(ctx, line, user, response);
          break;
        default:
          usable = false;
          break;
      }
      Wipe(answer);
      bool ok = false;
      if (usable && AcceptableLoginName(user) != 0) {
        ctx.auth_user = user;
        ok = CheckAccount(ctx, user, response, mechanism, false);
      }
      Wipe(response);
      if (ok) {
        ctx.authenticated = true;
        SetReply(ctx, std::string(kAuthSucceeded));
      }
      PrepareSessionLine(ctx, MechanismName(mechanism), user, ok);
    }
  }
  const int result = LockoutStep(ctx, user);
  ctx.command_line.clear();
  return result;
}

}  // namespace orvel::receiver
