/*
 * Converts gateway credentials between their stored and plain forms. CredentialsOf decodes an
 * entry through DecodeGatewayCredential, cuts the text at its first bar and wipes the joined text
 * before it returns. Clear is shared by assignment and the destructor, so old secrets are
 * overwritten before new ones take their place.
 */
#include "delivery/gateway_credential.h"

#include "common/accounts/secret_text.h"
#include "common/mailtext/base64.h"
#include "common/mailtext/scrambled_text.h"

namespace orvel::delivery {

namespace {

using common::WipeSecret;

}  // namespace

std::string EncodeGatewayCredential(std::string_view text) {
  return common::Base64Encode(common::ScrambleText(text));
}

std::string DecodeGatewayCredential(char mode, std::string_view credential) {
  std::string decoded;
  switch (mode) {
    case '1':
      return std::string(credential);
    case '2':
      common::Base64Decode(credential, decoded, credential.size() + 1);
      return decoded;
    case '3': {
      common::Base64Decode(credential, decoded, credential.size() + 1);
      std::string plain = common::UnscrambleText(decoded);
      // The decoded bytes still lead to the password through UnscrambleText, so they are
      // overwritten as well.
      WipeSecret(decoded);
      return plain;
    }
    default:
      return {};
  }
}

GatewayCredentials& GatewayCredentials::operator=(const GatewayCredentials& other) {
  if (this != &other) {
    // Skipped for self-assignment, where Clear would empty the source before it is copied.
    Clear();
    gateway = other.gateway;
    mode = other.mode;
    user = other.user;
    password = other.password;
  }
  return *this;
}

void GatewayCredentials::Clear() {
  gateway = false;
  mode.clear();
  WipeSecret(user);
  WipeSecret(password);
}

GatewayCredentials CredentialsOf(const common::GatewaySpec& gateway, bool expansion) {
  GatewayCredentials out;
  out.gateway = true;
  if (!expansion || gateway.mode == '\0') return out;
  if (gateway.mode == '0') {
    out.mode.assign(1, gateway.mode);
    return out;
  }
  std::string plain = DecodeGatewayCredential(gateway.mode, gateway.credential);
  const std::size_t bar = plain.find('|');
  if (bar != std::string::npos) {
    out.mode = std::string(1, gateway.mode);
    // With "joe|a|b" the bar is at 3: the user is "joe" and the password "a|b".
    out.user = plain.substr(0, bar);
    out.password = plain.substr(bar + 1);
  }
  WipeSecret(plain);
  return out;
}

}  // namespace orvel::delivery
