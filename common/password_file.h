// The per-mailbox password file (PasswordFile, default apop.dat): line 1 the
// mailbox's password (ScrambledText or plain), line 2 optional, its first
// character a digit giving the FROM security level.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/mailbox_settings.h"

namespace orvel::common {

// Longest password taken from line 1.
inline constexpr std::size_t kMaxMailboxPassword = 259;

// GetAuthenticationFile: reads the password file of the mailbox `folder`.
// 1 with the plain password and the security level (FROMSecLevel when line 2
// gives none); when the file is missing, a mailing list's password (for a
// user name that can be a file name) also counts: 1 with that password and
// the level untouched. Otherwise 0 with an empty password.
// The mailbox password alone: line 1 of the file `file_name` in the mailbox
// `folder` (found whatever its case), unscrambled, at most
// kMaxMailboxPassword bytes of it. false (and `password` empty) when there
// is no such file.
bool ReadMailboxPassword(std::string_view folder, std::string_view file_name,
                         std::string& password);

int GetAuthenticationFile(const MailboxSettings& s, std::string_view folder, std::string_view user,
                          std::string& password, std::uint32_t& security_level);

}  // namespace orvel::common
