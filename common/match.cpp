/*
 * Matches texts against patterns: wildcards, address ranges and the characters a file name may
 * hold. The public tests answer 1 or 0, and input that cannot be parsed as an address or a prefix
 * length counts as no match. Letter case is ignored by the wildcard and search functions, for
 * ASCII letters only, while address texts are compared exactly. Address ranges are parsed into
 * bytes in network order and compared bit by bit from the front by SamePrefix.
 */
#include "common/match.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>

namespace orvel::common {
namespace {

// Independent of the locale; bytes outside A-Z, those of UTF-8 sequences included, compare as they
// are.
constexpr char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Fold(text[i]) != Fold(prefix[i])) return false;
  return true;
}

// Leading decimal digits of text as a number, capped; -1 when there are none.
int ParseLength(std::string_view text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Digits stop being added once v has four: "123456" gives 1234. That rules out overflow and
    // still exceeds any valid prefix length.
    if (v < 1000) v = v * 10 + (c - '0');
  }
  return v;
}

// Parses a numeric address without NUL or surrounding text; inet_pton needs
// a zero-terminated copy, kept on the stack.
template <int Family, std::size_t Bytes>
bool ParseAddress(std::string_view text, std::array<std::uint8_t, Bytes>& out) {
  // Longer than any numeric IPv4 or IPv6 text, so the size test turns away only what could not
  // parse.
  char buf[64];
  if (text.size() >= sizeof buf) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // inet_pton would stop at an embedded NUL and accept the part before it.
    if (text[i] == '\0') return false;
    buf[i] = text[i];
  }
  buf[text.size()] = '\0';
  return inet_pton(Family, buf, out.data()) == 1;
}

// The caller must keep bits within 0..Bytes * 8. For 20 bits, two whole bytes are compared, then
// the high four bits of the third under mask 0xF0. Zero bits match everything.
template <std::size_t Bytes>
bool SamePrefix(const std::array<std::uint8_t, Bytes>& a, const std::array<std::uint8_t, Bytes>& b, int bits) {
  std::size_t whole = static_cast<std::size_t>(bits) / 8;
  for (std::size_t i = 0; i < whole; ++i)
    if (a[i] != b[i]) return false;
  int rest = bits % 8;
  // Needed for the full length too: with 32 bits of IPv4, whole is 4 and a[whole] would lie past
  // the array.
  if (rest == 0) return true;
  auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

std::size_t FindNoCase(std::string_view text, std::string_view searched) {
  // An empty search text is never found, unlike with std::string_view::find, which would return 0.
  if (searched.empty() || searched.size() > text.size()) return std::string_view::npos;
  for (std::size_t start = 0; start + searched.size() <= text.size(); ++start)
    if (StartsWithNoCase(text.substr(start), searched)) return start;
  return std::string_view::npos;
}

int MatchWildcard(std::string_view pattern, std::string_view text) {
  std::size_t star = pattern.find('*');
  if (star == std::string_view::npos)
    return (pattern.size() == text.size() && StartsWithNoCase(text, pattern)) ? 1 : 0;

  // The first segment must begin the text.
  std::string_view first = pattern.substr(0, star);
  if (!StartsWithNoCase(text, first)) return 0;
  std::size_t pos = first.size();
  const bool trailingStar = pattern.back() == '*';

  std::string_view rest = pattern.substr(star + 1);
  std::size_t lastEnd = pos;
  bool any = false;
  while (!rest.empty()) {
    std::size_t next = rest.find('*');
    std::string_view segment = rest.substr(0, next);
    rest = (next == std::string_view::npos) ? std::string_view() : rest.substr(next + 1);
    if (segment.empty()) continue;  // runs of stars are one star
    // The search starts after the previous segment, and found counts from there. For "a*b*" on
    // "A1B2", pos is 1, "b" is found at 1 in "1B2", and pos becomes 1 + 1 + 1 = 3; the closing
    // star takes the rest.
    std::size_t found = FindNoCase(text.substr(pos), segment);
    if (found == std::string_view::npos) return 0;
    pos += found + segment.size();
    lastEnd = pos;
    any = true;
  }
  if (trailingStar || !any) return 1;
  return lastEnd == text.size() ? 1 : 0;
}

int MatchIPv6Prefix(std::string_view address, std::string_view range, std::string_view prefixLength) {
  std::array<std::uint8_t, 16> a{}, r{};
  if (!ParseAddress<AF_INET6>(address, a) || !ParseAddress<AF_INET6>(range, r)) return 0;
  // The slash is optional because MatchAddressPattern passes the length with it.
  if (prefixLength.starts_with('/')) prefixLength.remove_prefix(1);
  int bits = ParseLength(prefixLength);
  if (bits < 0) return 0;
  // A larger length means the whole address must agree; the IPv4 branch of MatchAddressPattern
  // refuses one above 32 instead.
  if (bits > 128) bits = 128;
  return SamePrefix(a, r, bits) ? 1 : 0;
}

int MatchAddressPattern(std::string_view pattern, std::string_view address) {
  if (std::size_t star = pattern.find('*'); star != std::string_view::npos)
    return address.starts_with(pattern.substr(0, star)) ? 1 : 0;
  std::size_t slash = pattern.find('/');
  if (pattern.find('.') != std::string_view::npos) {
    if (slash == std::string_view::npos) return pattern == address ? 1 : 0;
    std::array<std::uint8_t, 4> a{}, r{};
    if (!ParseAddress<AF_INET>(address, a) || !ParseAddress<AF_INET>(pattern.substr(0, slash), r)) return 0;
    int bits = ParseLength(pattern.substr(slash + 1));
    if (bits < 0 || bits > 32) return 0;
    return SamePrefix(a, r, bits) ? 1 : 0;
  }
  if (pattern.find(':') != std::string_view::npos && slash != std::string_view::npos)
    return MatchIPv6Prefix(address, pattern.substr(0, slash), pattern.substr(slash));
  // Without a star or a range, the two texts must be identical; different spellings of one IPv6
  // address do not match.
  return pattern == address ? 1 : 0;
}

int IsValidFileName(std::string_view name, FileNameRule rule) {
  // The delivery folder rule adds the comma and the semicolon; both rules refuse either kind of
  // slash.
  std::string_view refused = rule == FileNameRule::kDeliveryFolder ? "\\/:*?\"<>|,;" : "\\/:*?\"<>|";
  return name.find_first_of(refused) == std::string_view::npos ? 1 : 0;
}

}  // namespace orvel::common
