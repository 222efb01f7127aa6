// Credentials of gateway.dat entries: a credential decodes to a user, "|"
// and a password; mode 1 holds that text plain, mode 2 its Base64 text,
// mode 3 the Base64 text of its ScrambledText (the form "-encode" prints).
#pragma once

#include <string>
#include <string_view>

namespace orvel::delivery {

// The mode 3 form of a text.
std::string EncodeGatewayCredential(std::string_view text);

// The plain text of a credential of mode '1', '2' or '3' (any other mode
// gives the empty text).
std::string DecodeGatewayCredential(char mode, std::string_view credential);

}  // namespace orvel::delivery
