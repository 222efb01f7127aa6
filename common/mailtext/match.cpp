/*
 * Answers 1 or 0 for wildcard, client address and file name tests. Both wildcard matchers split
 * their pattern at its stars and hand the segments to MatchSegments, which walks the text once
 * from left to right; the escaped form first resolves its backslashes, and EscapeWildcard writes
 * text in that form. MatchAddressPattern picks the kind of comparison from the characters in the
 * pattern, and address ranges end in SamePrefix, which compares the leading bits of parsed
 * addresses.
 */
#include "common/mailtext/match.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvel::common {
namespace {

using platform::StartsWithNoCase;

// Leading decimal digits of text as a number, capped; -1 when there are none.
int ParseLength(std::string_view text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Digits past the fourth are dropped, so "99999" gives 9999: the number cannot overflow and
    // still lies above every valid prefix length.
    if (v < 1000) v = v * 10 + (c - '0');
  }
  return v;
}

// Parses a numeric address without NUL or surrounding text; inet_pton needs
// a zero-terminated copy, kept on the stack.
template <int Family, std::size_t Bytes>
bool ParseAddress(std::string_view text, std::array<std::uint8_t, Bytes>& out) {
  char buf[64];
  if (text.size() >= sizeof buf) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') return false;
    buf[i] = text[i];
  }
  buf[text.size()] = '\0';
  return inet_pton(Family, buf, out.data()) == 1;
}

// Needs bits from 0 to Bytes * 8, which the callers see to. For 20 bits, two whole bytes are
// compared and the third under the mask 0xF0.
template <std::size_t Bytes>
bool SamePrefix(const std::array<std::uint8_t, Bytes>& a, const std::array<std::uint8_t, Bytes>& b,
                int bits) {
  std::size_t whole = static_cast<std::size_t>(bits) / 8;
  for (std::size_t i = 0; i < whole; ++i)
    if (a[i] != b[i]) return false;
  int rest = bits % 8;
  // With no odd bits left the answer is ready; at full length, a[whole] would lie past the array's
  // end.
  if (rest == 0) return true;
  auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

namespace {

// The star match over the segments of a pattern: the first must begin the
// text, each later one is found at its first occurrence after the previous
// one (empty ones stand for runs of stars), and without a trailing star the
// last found segment must end the text. `next` gives the later segments.
template <typename NextSegment>
int MatchSegments(std::string_view text, std::string_view first, NextSegment next, bool trailing_star) {
  if (!StartsWithNoCase(text, first)) return 0;
  // The search starts behind the first segment, so segments never overlap: "ab*b" does not match
  // "ab".
  std::size_t pos = first.size();
  std::size_t lastEnd = pos;
  bool any = false;
  std::string_view segment;
  while (next(segment)) {
    // FindNoCase answers npos for an empty segment, so without this "a**b" would match nothing.
    if (segment.empty()) continue;  // runs of stars are one star
    std::size_t found = FindNoCase(text.substr(pos), segment);
    if (found == std::string_view::npos) return 0;
    pos += found + segment.size();
    lastEnd = pos;
    any = true;
  }
  if (trailing_star || !any) return 1;
  return lastEnd == text.size() ? 1 : 0;
}

// A Shift-JIS lead byte: the byte after it belongs to the same character.
bool IsShiftJisLead(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

}  // namespace

int MatchWildcard(std::string_view pattern, std::string_view text) {
  std::size_t star = pattern.find('*');
  if (star == std::string_view::npos)
    return (pattern.size() == text.size() && StartsWithNoCase(text, pattern)) ? 1 : 0;
  std::string_view rest = pattern.substr(star + 1);
  bool done = false;
  auto next = [&](std::string_view& segment) {
    if (done) return false;
    const std::size_t at = rest.find('*');
    segment = rest.substr(0, at);
    if (at == std::string_view::npos) {
      done = true;
    } else {
      rest = rest.substr(at + 1);
    }
    return true;
  };
  return MatchSegments(text, pattern.substr(0, star), next, pattern.back() == '*');
}

int MatchEscapedWildcard(std::string_view pattern, std::string_view text) {
  if (pattern.find('\\') == std::string_view::npos) return MatchWildcard(pattern, text);
  // One segment stands before the first bare star and one after each; they are strings because
  // unescaping drops bytes. The pattern a\*b*c gives "a*b" and "c".
  std::vector<std::string> segments(1);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // Tested before the backslash: in the character 0x83 0x5C the second byte equals a backslash,
    // and taken as one it would escape a star behind it.
    if (IsShiftJisLead(c) && i + 1 < pattern.size()) {
      segments.back() += c;
      segments.back() += pattern[++i];
    } else if (c == '\\' && i + 1 < pattern.size() && (pattern[i + 1] == '*' || pattern[i + 1] == '\\')) {
      segments.back() += pattern[++i];
    } else if (c == '*') {
      segments.emplace_back();
    } else {
      segments.back() += c;
    }
  }
  if (segments.size() == 1) {
    return (segments[0].size() == text.size() && StartsWithNoCase(text, segments[0])) ? 1 : 0;
  }
  std::size_t index = 1;
  auto next = [&](std::string_view& segment) {
    if (index >= segments.size()) return false;
    segment = segments[index++];
    return true;
  };
  return MatchSegments(text, segments[0], next, segments.back().empty());
}

std::string EscapeWildcard(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A double-byte character is copied whole, so that its second byte gets no backslash;
    // MatchEscapedWildcard reads such pairs the same way.
    if (IsShiftJisLead(c) && i + 1 < text.size()) {
      out += c;
      out += text[++i];
      continue;
    }
    if (c == '*' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

int MatchIPv6Prefix(std::string_view address, std::string_view range, std::string_view prefixLength) {
  std::array<std::uint8_t, 16> a{}, r{};
  if (!ParseAddress<AF_INET6>(address, a) || !ParseAddress<AF_INET6>(range, r)) return 0;
  if (prefixLength.starts_with('/')) prefixLength.remove_prefix(1);
  int bits = ParseLength(prefixLength);
  if (bits < 0) return 0;
  // Keeps SamePrefix inside the 16 bytes; a length of 0, in turn, matches any address that parses.
  if (bits > 128) bits = 128;
  return SamePrefix(a, r, bits) ? 1 : 0;
}

int MatchAddressPattern(std::string_view pattern, std::string_view address) {
  // The star is looked for first, so it decides even when a dot or slash is present, and whatever
  // follows it is ignored.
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
  // A colon without a slash falls through to the exact comparison, which compares the spelling,
  // not the parsed address.
  if (pattern.find(':') != std::string_view::npos && slash != std::string_view::npos)
    return MatchIPv6Prefix(address, pattern.substr(0, slash), pattern.substr(slash));
  return pattern == address ? 1 : 0;
}

int IsValidFileName(std::string_view name, FileNameRule rule) {
  // The delivery folder set contains the standard one, so a name accepted for a delivery folder
  // also passes the standard rule.
  std::string_view refused = rule == FileNameRule::kDeliveryFolder ? "\\/:*?\"<>|,;" : "\\/:*?\"<>|";
  return name.find_first_of(refused) == std::string_view::npos ? 1 : 0;
}

}  // namespace orvel::common
