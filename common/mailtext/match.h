// Matchers shared by the rule files: a case-insensitive substring search,
// the "*" wildcard match, client address patterns (prefix, IPv4 and IPv6
// ranges, exact address) and the file-name test. They keep no state and
// allocate nothing, except where a function says so.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/ascii_case.h"

namespace orvel::common {

// Position of the first occurrence of searched in text, comparing with the
// ASCII letters folded; npos when there is none or searched is empty.
using platform::FindNoCase;

// 1 when text matches pattern, "*" standing for any run of characters,
// without regard to case. The segments between the stars are found in order,
// each at its first occurrence after the previous one; without a trailing
// star, the first occurrence of the last segment must end the text (a later
// occurrence is not tried: "*.txt" does not match "a.txt.txt").
int MatchWildcard(std::string_view pattern, std::string_view text);

// MatchWildcard for patterns that programs store: a backslash before a
// star or a backslash makes it stand for itself. The pattern is read as
// Shift-JIS, so a backslash byte inside a double-byte character escapes
// nothing. (This one allocates.)
int MatchEscapedWildcard(std::string_view pattern, std::string_view text);

// A text for such a pattern: its stars and backslashes escaped, so that
// they stand for themselves.
std::string EscapeWildcard(std::string_view text);

// 1 when a client address matches a rule's address pattern: a prefix ended by
// "*" (compared exactly), an IPv4 range "a.b.c.d/len" (len 0 to 32; a longer
// or missing length matches nothing), an IPv6 range "addr/len", or else the
// exact address.
int MatchAddressPattern(std::string_view pattern, std::string_view address);

// 1 when the IPv6 address lies in range/prefix; prefixLength is "/" and a
// number (above 128 counts as 128). Addresses that do not parse never match.
int MatchIPv6Prefix(std::string_view address, std::string_view range, std::string_view prefixLength);

enum class FileNameRule {
  kStandard,        // refuses \ / : * ? " < > |
  kDeliveryFolder,  // also refuses , and ; (domain names used as folder names)
};

// 1 when the name holds none of the refused characters (also for ""), else 0.
int IsValidFileName(std::string_view name, FileNameRule rule = FileNameRule::kStandard);

}  // namespace orvel::common
