// SMTP AUTH (RFC 4954) with PLAIN, LOGIN, CRAM-MD5 and XOAUTH2 (the
// mechanisms' answers are taken apart and checked by common/accounts/sasl.h). The
// handlers themselves (HandleAuth, HandleAuthResponse) are declared with the
// other command handlers in smtp_handlers.h; these are their pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::receiver {

// AUTH mechanism values of the session.
inline constexpr int kAuthNone = -1;
inline constexpr int kAuthPlainInitial = 0;   // PLAIN with initial response
inline constexpr int kAuthLoginPassword = 1;  // LOGIN: the next line is the password
inline constexpr int kAuthLoginUser = 2;      // LOGIN: the next line is the user name
inline constexpr int kAuthCramMd5 = 3;
inline constexpr int kAuthPlain = 4;  // PLAIN: the next line is the response
inline constexpr int kAuthXOAuth2 = 5;

// Longest decoded answer of PLAIN, LOGIN and CRAM-MD5, and of XOAUTH2.
inline constexpr std::size_t kMaxAuthAnswer = 512;
inline constexpr std::size_t kMaxXOAuth2Answer = 4095;

// The longest a verifier may take: the session's receive time-out, at most
// this long.
inline constexpr int kMaxVerifierMs = 30000;

}  // namespace orvel::receiver
