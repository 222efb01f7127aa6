// FilterCheck: the content filter's examination of one message against a
// batch of rules (filter_rules.h).
//
// The message is read once, in lines of up to 2047 characters. Header
// lines match the rules' header tokens (a non-empty token when the value
// holds it, or with Comp:1 when MatchWildcard holds; an empty token when the
// value is empty, or at the end when the header never appeared); Subject
// and From values are decoded first. Body lines match the body tokens on
// consecutive lines (a Base64 line also in its decoded form) and feed the
// URI blocklist queries (uri_blocklist.h). Before each header field and
// after each body line the rules are tested: the first rule, in reading
// order, whose every given attribute matched is the one found; the last
// rule found is the result.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/filter_rules.h"
#include "receiver/uri_blocklist.h"

namespace orvel::receiver {

// What the special tokens compare the message with.
struct FilterMessageFacts {
  std::string envelope_sender;    // "#ENVELOPE_UNMATCH#"
  std::string message_id_domain;  // "#M-ID#"
};

inline constexpr std::size_t kFilterLinePiece = 2047;

// The message file; the URI cache is deleted before and after.
int FilterCheck(const std::filesystem::path& message, const FilterMessageFacts& facts,
                std::vector<FilterRule>& rules, const UriBlocklistContext& rbl);

// The same over a message text (tests and fuzzing).
int FilterCheckText(std::string_view text, const FilterMessageFacts& facts, std::vector<FilterRule>& rules,
                    const UriBlocklistContext& rbl);

}  // namespace orvel::receiver
