// The changes a content rule makes to a message: the warning lines at the
// start of the body (action 2), the tag in the Subject (3 and 6), the tag
// as a header line at the top (4 and 7).
//
// The message is read in pieces of up to 255 characters and written back
// as it stands but for:
//  - 2: after the first empty line, the five warning lines (empty ones
//    included), one per line;
//  - 3, 6: the first header line beginning "subject:" (any case), unless
//    its text after the colon already holds the tag, becomes its first
//    seven characters, ": ", the tag, a blank and the text after
//    "Subject:", cut to 255 characters; a Subject line in the body is text
//    and stays as it is;
//  - 4, 7: before the first line, the tag, with ":" appended when it holds
//    none (a tag without a colon is an empty field of that name).
// The tag is taken as header text (control characters dropped).
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "receiver/filter_rules.h"

namespace orvel::receiver {

struct MessageRewrite {
  int action = 0;
  std::string tag;
  std::array<std::string, kMaxRuleTokens> warnings;
};

// True when the action changes the message text.
bool RewritesMessage(int action);

// Writes the rewritten message into the work file `out`. False when `in`
// cannot be read or `out` written (no `out` is left then).
bool RewriteMessageFile(const std::filesystem::path& in, const std::filesystem::path& out,
                        const MessageRewrite& rewrite);

// The same on a text (tests and fuzzing).
std::string RewriteMessageText(std::string_view in, const MessageRewrite& rewrite);

// A redirect's target as the envelope takes it: cut to 255 characters;
// empty when it holds blanks or control characters (no usable address).
std::string UsableForwardAddress(std::string_view forward);

}  // namespace orvel::receiver
