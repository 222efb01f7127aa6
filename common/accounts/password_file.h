// The per-mailbox password file (PasswordFile, default apop.dat): line 1 the
// mailbox's password (ScrambledText or plain), line 2 optional, its first
// character a digit giving the FROM security level.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/mailbox/mailbox_settings.h"

namespace orvel::common {

class AdminSettings;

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
bool ReadMailboxPassword(std::string_view folder, std::string_view file_name, std::string& password);

// WriteMailboxPassword: the password file `file_name` of the mailbox
// `folder` holds the password as ScrambledText, without a line end, readable
// by its owner only; published whole. False when it could not be written or
// the password is empty or holds a line end or NUL.
bool WriteMailboxPassword(std::string_view folder, std::string_view file_name, std::string_view password);

// The PasswordFile names of the receiver and of the POP3 server (each a
// plain file name; anything else, and a missing value, is apop.dat).
using PasswordFileNames = std::array<std::string, 2>;
PasswordFileNames MailboxPasswordFileNames(const AdminSettings& settings);

// The mailbox's password files as the administration programs keep them:
// the receiver's file, and the POP3 server's when its name differs (without
// regard to case). WriteMailboxPasswords writes the password into each
// (WriteMailboxPassword); RemoveMailboxPasswords removes each. Both try
// every file and are true only when every one succeeded.
[[nodiscard]] bool WriteMailboxPasswords(std::string_view folder, const PasswordFileNames& names,
                                         std::string_view password);
[[nodiscard]] bool RemoveMailboxPasswords(std::string_view folder, const PasswordFileNames& names);

// Which of them exist: the receiver's (SMTP AUTH) and the POP3 server's
// (APOP; the same answer when both names are one).
struct MailboxPasswordMarks {
  bool smtp_auth = false;
  bool apop = false;
};
MailboxPasswordMarks ReadMailboxPasswordMarks(std::string_view folder, const PasswordFileNames& names);

int GetAuthenticationFile(const MailboxSettings& s, std::string_view folder, std::string_view user,
                          std::string& password, std::uint32_t& security_level);

}  // namespace orvel::common
