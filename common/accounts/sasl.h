// SASL for the mail protocols: SMTP AUTH, POP3 AUTH and APOP, and the IMAP4
// server's AUTHENTICATE. What a mechanism's answer means is decided here
// once: the mechanism table, the PLAIN, CRAM-MD5 and XOAUTH2 answers taken
// apart, the CRAM-MD5 challenge and digest check, the APOP digest check.
// Every comparison with a secret is made in constant time (SecretEqual);
// callers wipe what they decoded (WipeSecret, SecretWipe). The protocol
// steps themselves (prompts, states, replies, logs, lock-outs) stay with
// each server.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/accounts/secret_text.h"

namespace orvel::common {

enum class SaslMechanism { kPlain, kLogin, kCramMd5, kXOAuth2 };

struct SaslMechanismInfo {
  SaslMechanism mechanism;
  std::string_view name;  // as a server offers it and a client names it
  bool initial_response;  // the client may send its first answer with the command
};

// PLAIN, LOGIN, CRAM-MD5, XOAUTH2: the order in which an argument is tested.
std::span<const SaslMechanismInfo> SaslMechanisms();

// True when a server's mechanism setting (e.g. "PLAIN LOGIN") offers the
// mechanism: its name occurs in the setting, without regard to case.
bool SaslOffered(std::string_view mode, std::string_view name);

// The mechanism an AUTH argument names: the first of the table that `mode`
// offers and whose name the argument begins with (without regard to case),
// followed by the end or a blank. `initial` is the text after that blank; it
// is absent when the name ends the argument.
struct SaslChoice {
  const SaslMechanismInfo* info = nullptr;  // none: no offered mechanism
  std::optional<std::string_view> initial;
};
SaslChoice ChooseSaslMechanism(std::string_view argument, std::string_view mode);

// A client's Base64 answer decoded whole. False (and nothing kept) when more
// than `limit` bytes come out.
bool DecodeSaslAnswer(std::string_view text, std::size_t limit, std::string& out);

// PLAIN (RFC 4616): authorization identity, NUL, authentication identity,
// NUL, password. False when the answer has not that form.
struct SaslPlainAnswer {
  std::string authzid;
  std::string authcid;
  std::string password;
};
bool SplitSaslPlain(std::string_view decoded, SaslPlainAnswer& out);

// True when a PLAIN answer acts for its own account: the authorization
// identity is empty or names the authenticated identity (without regard to
// ASCII case). No account may act for another one, so any other identity is
// refused.
bool SaslIdentityAllowed(const SaslPlainAnswer& answer);

// A CRAM-MD5 answer (RFC 2195): the user name, a blank, the digest. `user`
// is the text before the first blank (all of it when there is none);
// false when there is no blank.
bool SplitCramMd5Answer(std::string_view decoded, std::string& user, std::string& digest);

// The CRAM-MD5 challenge "<%06d.%d@%s>": a random number from OpenSSL's
// generator (0 to 32767), the low 32 bits of the current time in
// 100-nanosecond units since 1601 (as a signed number, or unsigned with
// `unsigned_time`, as the IMAP4 server prints it) and the host name.
std::string MakeCramMd5Challenge(std::string_view host, bool unsigned_time = false);

// The same challenge text from its parts: `number` (0 to 32767) and the
// time `file_time` (100-nanosecond units since 1601), of which the low 32
// bits are shown.
std::string CramMd5Challenge(std::string_view host, int number, std::uint64_t file_time, bool unsigned_time);

// HMAC-MD5 (RFC 2104) of the challenge keyed with the secret, in 32
// lower-case hexadecimal digits.
std::string CramMd5Digest(std::string_view challenge, std::string_view secret);

// True when `digest` is the CRAM-MD5 digest of the challenge under the
// secret. An empty secret matches nothing: an account without a password
// cannot be logged into.
bool CramMd5Matches(std::string_view challenge, std::string_view secret, std::string_view digest);

// APOP (RFC 1939): the MD5 digest of the greeting's time stamp followed by
// the secret, in 32 lower-case hexadecimal digits.
std::string ApopDigest(std::string_view time_stamp, std::string_view secret);

// True when `digest` is the APOP digest of the time stamp and the secret
// (exactly: upper-case hex does not match). An empty secret matches nothing.
bool ApopDigestMatches(std::string_view time_stamp, std::string_view secret, std::string_view digest);

// XOAUTH2: "user=" name, 0x01, "auth=Bearer " token, 0x01, 0x01.
struct XOAuth2Response {
  std::string user;
  std::string token;
};

// The user is the text after the first "=" of the part before the first
// 0x01; the token the text after the first blank that follows that 0x01
// (further blanks skipped) up to the next 0x01. False without a 0x01 or
// without that blank.
bool ParseXOAuth2Response(std::string_view decoded, XOAuth2Response& out);

}  // namespace orvel::common
