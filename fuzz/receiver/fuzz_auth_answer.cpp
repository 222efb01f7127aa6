// The answers of an AUTH exchange as a client sends them: Base64 text that
// decodes to a PLAIN response, a CRAM-MD5 answer or an XOAUTH2 response.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/base64.h"
#include "common/oauth2_verifier.h"
#include "receiver/smtp_auth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  std::string decoded;
  orvel::common::Base64Decode(line, decoded, line.size() + 1);
  std::string user, password;
  if (orvel::receiver::SplitPlainResponse(decoded, user, password)) {
    orvel::receiver::AcceptableLoginName(user);
  }
  orvel::common::XOAuth2Response response;
  if (orvel::common::ParseXOAuth2Response(decoded, response)) {
    orvel::receiver::AcceptableLoginName(response.user);
  }
  orvel::receiver::CramMd5Digest(decoded, line);
  return 0;
}
