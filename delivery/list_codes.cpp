/*
 * Makes and checks the codes that stand in a command mail's subject. MakeListCode joins the fields
 * with line feeds, appends a digest keyed with the installation's secret and encodes the whole;
 * ReadListCode undoes this and computes the digest again. Its success says nothing about age, so
 * callers must also ask ListCodeIsCurrent and compare the kind, list and address themselves.
 */
#include "delivery/list_codes.h"

#include <charconv>
#include <vector>

#include "common/accounts/installation_secret.h"
#include "common/accounts/secret_text.h"
#include "common/mailtext/base64.h"
#include "common/mailtext/scrambled_text.h"
#include "delivery/agent_state.h"

namespace orvel::delivery {

namespace {

// Codes are short: a longer text is no code.
constexpr std::size_t kMaxCodeText = 2048;
constexpr std::string_view kSecretFile = "codekey.dat";

// The file name is appended directly, so spool_root has to end with a separator.
bool Secret(std::string& secret) {
  return common::InstallationSecret(Settings().spool_root + std::string(kSecretFile), secret);
}

// The signed fields, one per line (no field may hold a line feed).
std::string Fields(const ListCode& c) {
  return std::string(1, static_cast<char>(c.kind)) + "\n" + std::to_string(c.made) + "\n" +
         std::to_string(c.minutes) + "\n" + c.list + "\n" + c.address;
}

template <typename T>
bool Number(std::string_view text, T& out) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// The parts are views into `text`, which must outlive them. A final line feed yields one more,
// empty part.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find('\n', start);
    parts.push_back(text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return parts;
}

}  // namespace

std::string MakeListCode(const ListCode& code) {
  // A line feed inside a field would shift the parts ReadListCode counts, so no code is made.
  if (code.list.find('\n') != std::string::npos || code.address.find('\n') != std::string::npos) return {};
  std::string secret;
  common::SecretWipe wipe(secret);
  if (!Secret(secret)) return {};
  const std::string fields = Fields(code);
  return common::Base64FileNameEncode(
      common::ScrambleText(fields + "\n" + common::SecretDigest(secret, fields)));
}

bool ReadListCode(std::string_view text, ListCode& out) {
  if (text.empty() || text.size() > kMaxCodeText) return false;
  std::string scrambled;
  common::Base64FileNameDecode(text, scrambled, kMaxCodeText + 1);
  const std::string plain = common::UnscrambleText(scrambled);
  const std::vector<std::string_view> parts = SplitLines(plain);
  // Kind, time made, minutes, list, address and digest make the six parts.
  if (parts.size() != 6 || parts[0].size() != 1) return false;
  ListCode code;
  const char kind = parts[0][0];
  if (kind != 'M' && kind != 'J' && kind != 'L') return false;
  code.kind = static_cast<ListCodeKind>(kind);
  if (!Number(parts[1], code.made) || !Number(parts[2], code.minutes)) return false;
  code.list = std::string(parts[3]);
  code.address = std::string(parts[4]);
  std::string secret;
  common::SecretWipe wipe(secret);
  if (!Secret(secret)) return false;
  // Made from the fields as read, so a code whose numbers were written
  // another way ("07" for "7") does not pass.
  if (!common::SecretEqual(common::SecretDigest(secret, Fields(code)), parts[5])) return false;
  // Reached only after the digest matched; on each false return `out` is left as it was.
  out = std::move(code);
  return true;
}

bool ListCodeIsCurrent(const ListCode& code, std::int64_t now, std::uint32_t max_minutes) {
  if (code.made > now) return false;
  // The caller's limit can shorten the life a code carries, not lengthen it. Made at 1000 with 5
  // minutes, a code holds up to and including 1300. The 64-bit type keeps the multiplication from
  // overflowing.
  const std::int64_t minutes = std::min(code.minutes, max_minutes);
  return now - code.made <= minutes * 60;
}

std::string CodeOfSubject(std::string_view subject) {
  const std::size_t open = subject.find("[no:");
  if (open == std::string_view::npos) return {};
  const std::size_t start = open + 4;
  const std::size_t close = subject.find(']', start);
  if (close == std::string_view::npos) return {};
  return std::string(subject.substr(start, close - start));
}

}  // namespace orvel::delivery
