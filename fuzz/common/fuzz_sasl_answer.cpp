// The answers of an AUTH exchange as a client sends them: Base64 text that
// decodes to a PLAIN answer, a CRAM-MD5 answer or an XOAUTH2 response, and
// an AUTH argument naming a mechanism. The parts each parser gives must put
// the answer back together, and a digest must match itself and nothing else.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/accounts/accounts.h"
#include "common/accounts/sasl.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace common = orvel::common;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::string decoded;
  if (!common::DecodeSaslAnswer(line, 512, decoded)) {
    Check(decoded.empty());
    return 0;
  }
  Check(decoded.size() <= 512);

  common::SaslPlainAnswer plain;
  if (common::SplitSaslPlain(decoded, plain)) {
    Check(plain.authzid.find('\0') == std::string::npos);
    Check(plain.authcid.find('\0') == std::string::npos);
    Check(plain.authzid + '\0' + plain.authcid + '\0' + plain.password == decoded);
    // Its own name (or none) is always allowed; a name of another length
    // never.
    if (common::SaslIdentityAllowed(plain) && !plain.authzid.empty()) {
      Check(plain.authzid.size() == plain.authcid.size());
    }
    common::SaslPlainAnswer own = plain;
    own.authzid = plain.authcid;
    Check(common::SaslIdentityAllowed(own));
    own.authzid.clear();
    Check(common::SaslIdentityAllowed(own));
    common::UsableAccountName(plain.authcid);
  }

  std::string user;
  std::string digest;
  if (common::SplitCramMd5Answer(decoded, user, digest)) {
    Check(user.find(' ') == std::string::npos);
    Check(user + ' ' + digest == decoded);
  } else {
    Check(user == decoded && digest.empty());
  }

  common::XOAuth2Response response;
  if (common::ParseXOAuth2Response(decoded, response)) {
    Check(response.user.find('\x01') == std::string::npos);
    Check(response.token.find('\x01') == std::string::npos);
    Check(response.token.empty() || response.token.front() != ' ');
    Check(decoded.find(response.token) != std::string::npos);
  }

  // A digest matches what it was made of and not a changed answer.
  const std::string challenge = common::MakeCramMd5Challenge(user);
  const std::string made = common::CramMd5Digest(challenge, decoded);
  Check(common::CramMd5Matches(challenge, decoded, made) == !decoded.empty());
  Check(!common::CramMd5Matches(challenge, decoded, made + "0"));
  Check(common::ApopDigestMatches(challenge, decoded, common::ApopDigest(challenge, decoded)) ==
        !decoded.empty());

  const common::SaslChoice choice = common::ChooseSaslMechanism(line, "PLAIN LOGIN CRAM-MD5 XOAUTH2");
  if (choice.info != nullptr && choice.initial) {
    Check(line.size() == choice.info->name.size() + 1 + choice.initial->size());
  }
  return 0;
}
