// discardmail.ini in the program folder: mail to drop without a word. One
// entry per line (up to 254 characters): a line without "@" is a client
// address, compared as exactly the same text; a line with "@" is a sender
// address, compared without regard to case. There are no comments.
#pragma once

#include <filesystem>
#include <string_view>

namespace orvel::receiver {

// IsDiscardMail: 1 when `enabled` (DISCARDMAIL) and a line matches.
int IsDiscardMail(const std::filesystem::path& file, bool enabled, std::string_view client_address,
                  std::string_view sender);

}  // namespace orvel::receiver
