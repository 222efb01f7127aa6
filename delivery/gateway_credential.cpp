#include "delivery/gateway_credential.h"

#include "common/base64.h"
#include "common/scrambled_text.h"

namespace orvel::delivery {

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
    case '3':
      common::Base64Decode(credential, decoded, credential.size() + 1);
      return common::UnscrambleText(decoded);
    default:
      return {};
  }
}

}  // namespace orvel::delivery
