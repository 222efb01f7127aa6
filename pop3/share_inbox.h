// The shared POP3 drop: in shared mode ("$sharepop3" in the mailbox root)
// the POP3 server reads the IMAP4 INBOX, so at each lock it moves the mail
// that the delivery agent left in the mailbox root into INBOX, each file
// under the name of a new message of that folder ("%010lu-100000.<ext>"),
// numbered by the folder's uid file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pop3/mail_directory.h"

namespace orvel::pop3 {

inline constexpr std::string_view kUidFile = "uid";

// ReadUidFile: the next UID of a folder: the number in its uid file; when
// the file is missing, one more than the highest UID that begins a message
// name ("*-??????.MSG", 21 characters), written to the uid file; 1 (not
// written) for a folder without such names.
std::uint32_t ReadUidFile(const std::string& folder);
// WriteUidFile: replaces the uid file with the number.
void WriteUidFile(const std::string& folder, std::uint32_t uid);

// The UID after `uid` (after 0xFFFFFFFF comes 1).
std::uint32_t NextUid(std::uint32_t uid);

// MoveShareInbox, given the POP3 folder: does nothing unless the folder is
// "<root>/inbox/" and the root holds "$sharepop3". The caller holds the
// folder's lock. Files of the root that the IMAP4 server has already copied
// into INBOX (named in the root's copy index, imap.$dx or imap.!dx, and
// older than the last move) are removed; every other one is moved, never
// over an existing file. Returns the number of files moved.
int MoveShareInbox(const std::string& pop3_folder, std::string_view extension,
                   const TraceFn& trace = {});

}  // namespace orvel::pop3
