// AUTH of the SMTP client, on gateway routes only (a gateway.dat entry or
// SendGateway, never a host found through MX records): one mechanism, the
// first of XOAUTH2, CRAM-MD5, LOGIN and PLAIN that SMTPAUTHMode allows and
// the server's EHLO reply offers. PLAIN, LOGIN and XOAUTH2 put the secret
// itself on the wire and are used only on a TLS connection. The user is
// the gateway's, else SMTPAUTHId, else the sender; the password the
// gateway's, else SMTPAUTHPass (a mailbox password never serves a
// gateway). No answer line reaches a trace.
#pragma once

#include <string>
#include <string_view>

#include "delivery/rcp_info.h"

namespace orvel::delivery {

struct SmtpConnection;

enum class AuthResult {
  kSkipped,      // no mechanism applies: the dialogue goes on without AUTH
  kDone,         // authenticated
  kRefused,      // a negative reply: the dialogue is cut
  kWriteFailed,  // the connection failed
};

// The mechanism chosen for an upper-cased EHLO reply; empty for none.
// `tls`: the connection is encrypted; `have_password`, `have_token`: what
// the mechanisms could use.
std::string ChooseAuthMechanism(std::string_view mode, std::string_view ehlo_upper, bool tls,
                                bool have_password, bool have_token);

// The CRAM-MD5 answer: the user, a blank and the lower-case hex HMAC-MD5 of
// the challenge keyed with the password (before Base64).
std::string CramMd5Answer(std::string_view user, std::string_view password, std::string_view challenge);

AuthResult Authenticate(SmtpConnection& connection, RcpInfo& rcp, std::string_view ehlo_upper);

}  // namespace orvel::delivery
