// SMTP AUTH (RFC 4954) with PLAIN, LOGIN, CRAM-MD5 and XOAUTH2. The
// handlers themselves (HandleAuth, HandleAuthResponse) are declared with the
// other command handlers in smtp_handlers.h; these are their pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::receiver {

// AUTH mechanism values of the session.
inline constexpr int kAuthNone = -1;
inline constexpr int kAuthPlainInitial = 0;  // PLAIN with initial response
inline constexpr int kAuthLoginPassword = 1; // LOGIN: the next line is the password
inline constexpr int kAuthLoginUser = 2;     // LOGIN: the next line is the user name
inline constexpr int kAuthCramMd5 = 3;
inline constexpr int kAuthPlain = 4;         // PLAIN: the next line is the response
inline constexpr int kAuthXOAuth2 = 5;

// Longest account name taken from a client; a longer one is no account.
inline constexpr std::size_t kMaxAuthUser = 259;
// Longest decoded answer of PLAIN, LOGIN and CRAM-MD5, and of XOAUTH2.
inline constexpr std::size_t kMaxAuthAnswer = 512;
inline constexpr std::size_t kMaxXOAuth2Answer = 4095;

// The longest a verifier may take: the session's receive time-out, at most
// this long.
inline constexpr int kMaxVerifierMs = 30000;

// The CRAM-MD5 challenge "<%06d.%d@%s>": a random number (0 to 32767), the
// low 32 bits of the current time in 100-nanosecond units since 1601 (as a
// signed number) and the session's own name.
std::string MakeAuthChallenge(std::string_view local_name);

// The CRAM-MD5 answer for a challenge and a secret: HMAC-MD5 (RFC 2104) in
// 32 lower-case hexadecimal digits (RFC 2195).
std::string CramMd5Digest(std::string_view challenge, std::string_view secret);

// 1 when a name from a client may stand for an account at all: not empty,
// at most kMaxAuthUser bytes, no control characters, no "/" or "\".
int AcceptableLoginName(std::string_view name);

// A decoded PLAIN response: authorisation identity, NUL, user, NUL,
// password. False when it has not that form.
bool SplitPlainResponse(std::string_view decoded, std::string& user, std::string& password);

}  // namespace orvel::receiver
