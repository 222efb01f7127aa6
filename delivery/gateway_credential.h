// Credentials of gateway.dat entries: a credential decodes to a user, "|"
// and a password; mode 1 holds that text plain, mode 2 its Base64 text,
// mode 3 the Base64 text of its ScrambledText (the form "-encode" prints).
#pragma once

#include <string>
#include <string_view>

#include "common/spool/gateway_table.h"

namespace orvel::delivery {

// The mode 3 form of a text.
std::string EncodeGatewayCredential(std::string_view text);

// The plain text of a credential of mode '1', '2' or '3' (any other mode
// gives the empty text).
std::string DecodeGatewayCredential(char mode, std::string_view credential);

// What the route chosen for the delivery in hand gives the SMTP client for
// AUTH. Kept in the message's record from the route choice until the
// delivery's outcome is decided; emptied (and the secrets overwritten) at
// every new route choice.
struct GatewayCredentials {
  bool gateway = false;  // the route is a gateway (gateway.dat or SendGateway)
  std::string mode;      // "" none, "0" never authenticate, "1" to "3"
  std::string user;      // for XOAUTH2 also the token command
  std::string password;  // secret: never logged

  GatewayCredentials() = default;
  GatewayCredentials(const GatewayCredentials& other) = default;
  GatewayCredentials& operator=(const GatewayCredentials& other);
  ~GatewayCredentials() { Clear(); }
  void Clear();
};

// The credentials of a chosen gateway.dat entry: with `expansion`
// (ExpansionGatewayTable) off, only the gateway flag; mode 0 gives the
// mode alone; modes 1 to 3 give mode, user and password when the decoded
// credential holds "|" (user before the first "|", password after it), and
// nothing but the flag otherwise.
GatewayCredentials CredentialsOf(const common::GatewaySpec& gateway, bool expansion);

}  // namespace orvel::delivery
