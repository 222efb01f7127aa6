/*
 * Works out what a client's login answer means, keeping no state between calls.
 * ChooseSaslMechanism picks an entry of the table, DecodeSaslAnswer takes the Base64 off, and the
 * splitting functions take the decoded bytes apart. For CRAM-MD5 and APOP the digest is made again
 * from the challenge or time stamp and the stored secret, then compared with the client's, so the
 * caller must keep the exact text it sent. Digests made for a comparison are wiped after it.
 */
#include "common/accounts/sasl.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <ctime>

#include "common/mailtext/base64.h"
#include "platform/files/file_time.h"
#include "platform/text/ascii_case.h"
#include "platform/text/hex_digit.h"

namespace orvel::common {
namespace {

// CRAM-MD5 takes no initial response because its answer depends on a challenge the server has to
// send first.
constexpr SaslMechanismInfo kMechanisms[] = {
    {SaslMechanism::kPlain, "PLAIN", true},
    {SaslMechanism::kLogin, "LOGIN", true},
    {SaslMechanism::kCramMd5, "CRAM-MD5", false},
    {SaslMechanism::kXOAuth2, "XOAUTH2", true},
};

// True when the digest made from the secret is the client's; the made one
// is wiped either way.
bool SameDigest(std::string made, std::string_view digest) {
  // An empty `made` means that hashing failed. Without this test it would equal an empty digest
  // sent by the client.
  const bool same = !made.empty() && SecretEqual(made, digest);
  WipeSecret(made);
  return same;
}

}  // namespace

std::span<const SaslMechanismInfo> SaslMechanisms() { return kMechanisms; }

bool SaslOffered(std::string_view mode, std::string_view name) {
  // An empty name would match at the first position of the setting, so it is refused here.
  if (name.empty() || mode.size() < name.size()) return false;
  for (std::size_t i = 0; i + name.size() <= mode.size(); ++i) {
    if (platform::EqualNoCase(mode.substr(i, name.size()), name)) return true;
  }
  return false;
}

SaslChoice ChooseSaslMechanism(std::string_view argument, std::string_view mode) {
  SaslChoice choice;
  for (const SaslMechanismInfo& m : kMechanisms) {
    if (argument.size() < m.name.size() || !SaslOffered(mode, m.name)) continue;
    if (!platform::EqualNoCase(argument.substr(0, m.name.size()), m.name)) continue;
    // The name must end where the argument ends or a blank follows, so "PLAINX" does not choose
    // PLAIN.
    if (argument.size() > m.name.size() && argument[m.name.size()] != ' ') continue;
    choice.info = &m;
    // "PLAIN abc" gives "abc", "PLAIN " gives a present but empty text, and "PLAIN" leaves
    // `initial` absent. The view points into `argument`, which must outlive the choice.
    if (argument.size() > m.name.size()) choice.initial = argument.substr(m.name.size() + 1);
    return choice;
  }
  return choice;
}

bool DecodeSaslAnswer(std::string_view text, std::size_t limit, std::string& out) {
  // Base64 makes three bytes of four characters, so the size passed is more than can come out, and
  // the limit is tested on the whole result.
  Base64Decode(text, out, text.size() + 1);
  if (out.size() > limit) {
    WipeSecret(out);
    return false;
  }
  return true;
}

bool SplitSaslPlain(std::string_view decoded, SaslPlainAnswer& out) {
  // Wiped first because the assignment below would let go of an old password without overwriting
  // it.
  WipeSecret(out.password);
  out = SaslPlainAnswer{};
  const std::size_t first = decoded.find('\0');
  if (first == std::string_view::npos) return false;
  // For NUL, "bob", NUL, "pw" the two positions are 0 and 4, which gives an empty authzid, the
  // authcid "bob" and the password "pw". Any further NUL stays in the password.
  const std::size_t second = decoded.find('\0', first + 1);
  if (second == std::string_view::npos) return false;
  out.authzid = std::string(decoded.substr(0, first));
  out.authcid = std::string(decoded.substr(first + 1, second - first - 1));
  out.password = std::string(decoded.substr(second + 1));
  return true;
}

bool SaslIdentityAllowed(const SaslPlainAnswer& answer) {
  return answer.authzid.empty() || platform::EqualNoCase(answer.authzid, answer.authcid);
}

bool SplitCramMd5Answer(std::string_view decoded, std::string& user, std::string& digest) {
  const std::size_t blank = decoded.find(' ');
  user = std::string(decoded.substr(0, blank));
  digest = blank == std::string_view::npos ? std::string() : std::string(decoded.substr(blank + 1));
  return blank != std::string_view::npos;
}

std::string MakeCramMd5Challenge(std::string_view host, bool unsigned_time) {
  unsigned char random[2] = {0, 0};
  if (RAND_bytes(random, sizeof random) != 1) {
    // Without random bytes the time alone still varies the challenge.
    random[0] = random[1] = 0;
  }
  // The mask keeps 15 bits: the bytes 0x80 and 0x05 give 5, and 0xff twice gives 32767.
  const int number = ((random[0] << 8) | random[1]) & 0x7fff;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return CramMd5Challenge(host, number, platform::TimespecToFileTime(now), unsigned_time);
}

std::string CramMd5Challenge(std::string_view host, int number, std::uint64_t file_time, bool unsigned_time) {
  const auto low = static_cast<std::uint32_t>(file_time & 0xffffffffu);
  std::string digits = std::to_string(number);
  // The number 42 becomes "000042". The documented range has at most five digits; a text longer
  // than six would make this unsigned subtraction wrap.
  digits.insert(0, 6 - digits.size(), '0');
  // With all 32 bits set the signed form prints -1 and the unsigned form 4294967295.
  const std::string time_part =
      unsigned_time ? std::to_string(low) : std::to_string(static_cast<std::int32_t>(low));
  return "<" + digits + "." + time_part + "@" + std::string(host) + ">";
}

std::string CramMd5Digest(std::string_view challenge, std::string_view secret) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_md5(), secret.data(), static_cast<int>(secret.size()),
           reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest,
           &length) == nullptr) {
    // An empty text reports the failure, and SameDigest refuses it.
    return {};
  }
  std::string out = platform::LowerHex(digest, length);
  OPENSSL_cleanse(digest, sizeof digest);
  return out;
}

bool CramMd5Matches(std::string_view challenge, std::string_view secret, std::string_view digest) {
  return !secret.empty() && SameDigest(CramMd5Digest(challenge, secret), digest);
}

std::string ApopDigest(std::string_view time_stamp, std::string_view secret) {
  std::string text = std::string(time_stamp) + std::string(secret);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool ok = EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) == 1;
  // The joined text holds the secret, so it is wiped before the result is tested and both paths
  // leave it clean.
  WipeSecret(text);
  if (!ok) return {};
  std::string out = platform::LowerHex(digest, length);
  OPENSSL_cleanse(digest, sizeof digest);
  return out;
}

bool ApopDigestMatches(std::string_view time_stamp, std::string_view secret, std::string_view digest) {
  return !secret.empty() && SameDigest(ApopDigest(time_stamp, secret), digest);
}

bool ParseXOAuth2Response(std::string_view decoded, XOAuth2Response& out) {
  WipeSecret(out.token);
  out = XOAuth2Response{};
  const std::size_t first = decoded.find('\x01');
  if (first == std::string_view::npos) return false;
  const std::string_view user_part = decoded.substr(0, first);
  const std::size_t eq = user_part.find('=');
  // A first part without "=" gives an empty user but does not fail the parse, so true alone does
  // not promise a user name.
  out.user = eq == std::string_view::npos ? std::string() : std::string(user_part.substr(eq + 1));
  std::size_t blank = decoded.find(' ', first + 1);
  if (blank == std::string_view::npos) return false;
  while (blank < decoded.size() && decoded[blank] == ' ') ++blank;
  std::size_t end = decoded.find('\x01', blank);
  // The closing 0x01 may be absent; the token then runs to the end, and is empty when only blanks
  // follow.
  if (end == std::string_view::npos) end = decoded.size();
  out.token = std::string(decoded.substr(blank, end - blank));
  return true;
}

}  // namespace orvel::common
