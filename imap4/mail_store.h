// The user's mailbox as the login sees it: the mailbox root (the folder
// that holds the user's IMAP4 folders, the POP3 drop and the per-mailbox
// files), its INBOX, its password file and its shared-area file $Shared.
#pragma once

#include <string>
#include <string_view>

#include "common/mailbox/mailbox_file_names.h"
#include "imap4/client_context.h"

namespace orvel::imap4 {

inline constexpr std::string_view kInboxFolder = "INBOX";
inline constexpr std::string_view kSharedFile = common::kSharedName;

// GetBaseDirectory, IMAP4 form: the mailbox root of a user name a client
// gave on the local address `local_ip` (a name without "@" or "%" gets the
// domain served there). A name that is not acceptable from a client
// (common::IsAcceptableClientUser: plain account name, local domain) has
// no root: 0, and nothing is formed from it. 1 with the root, ending "/".
int GetImapBaseDirectory(std::string_view user, std::string_view local_ip, std::string& folder);

// GetPasswordFile: 1 with the unscrambled first line of the password file
// (PasswordFile) of the user's mailbox root; when there is none, 1 with
// `password` untouched if SimpleAuth is set, else 0.
int GetPasswordFile(const ClientContext& ctx, std::string_view user, std::string& password);

// ReadSharedFile: when the mailbox root holds $Shared, the session's shared
// root becomes the folder its first word names and the shared area is
// writable when its second word is "w" (any case). Only a folder at or
// below SharedRoot is taken; any other name leaves the session without a
// shared area. Without the file the session keeps what it has.
void ReadSharedFile(ClientContext& ctx);

// The login's steps on the mailbox of ctx.user: the mailbox root
// (created, one level, when AutoCreateFolder is set), its INBOX made and
// waited for until it can be listed, the selected folder set to the root.
// false when the user has no mailbox root.
bool OpenMailboxRoot(ClientContext& ctx);

}  // namespace orvel::imap4
