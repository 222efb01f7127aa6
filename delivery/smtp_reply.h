// SMTP replies as the client reads them: a reply is complete at the first
// line (ended by LF) whose fourth character is a blank, or that ends right
// after the three-digit code, or that holds at most three characters; a
// line with "-" (or anything else) as its fourth character is followed by
// further lines. The code is the number at the start of the first line;
// 200 to 399 is positive.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvel::delivery {

// The length of the reply at the start of `text` (up to and including the
// LF of the line that completes it), or 0 while it is incomplete.
std::size_t SmtpReplyLength(std::string_view text);

// The number at the start of the reply (its leading digits), 0 without.
int SmtpReplyCode(std::string_view reply);

inline bool IsPositiveReply(int code) { return code >= 200 && code <= 399; }

}  // namespace orvel::delivery
