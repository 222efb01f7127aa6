// Mailbox limits (size.ctl) and the size a mailbox takes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/mailbox/mailbox_settings.h"

namespace orvel::common {

// GetMailBoxLimit: the limit in bytes that size.ctl in the mailbox folder
// gives; 0 (no limit of its own) when the file is missing or holds no number.
std::uint64_t GetMailBoxLimit(const std::filesystem::path& folder);

// A limit as an administrator types it: decimal digits only (no sign, no
// blank), at most a 64-bit number; the empty text is 0 (no limit of its
// own). False for anything else: a negative or non-numeric limit is
// refused, never stored as another number.
bool ParseMailBoxLimit(std::string_view text, std::uint64_t& limit);

// WriteMailBoxLimit: size.ctl holds the limit in bytes as decimal digits,
// without a line end; a limit of 0 removes the file (no limit of its own).
// False, with the file as it was, when it cannot be written or removed.
[[nodiscard]] bool WriteMailBoxLimit(const std::filesystem::path& folder, std::uint64_t limit);

// AddFolderSize: adds the sizes of the message files ("*.msg", any case) of
// the folder and, while the sum stays within `limit`, of its sub-folders
// (links are not followed). Stops as soon as the sum exceeds the limit.
void AddFolderSize(const std::filesystem::path& folder, std::uint64_t& sum, std::uint64_t limit);

// GetMailBoxSize: 1 when the mailbox of `address` may take more mail, 0 when
// it is over its limit (size.ctl, else the default limit). Only a recipient
// whose size counts is measured: `counts` set and `other_host` clear;
// everyone else, and an address without a mailbox, answers 1. A sum equal to
// the limit still takes mail.
int GetMailBoxSize(const MailboxSettings& s, std::string_view address, bool counts, bool other_host);

}  // namespace orvel::common
