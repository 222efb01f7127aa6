// The POP3 mailbox folder of a user: the shared mailbox-folder builder,
// followed by "INBOX/" in shared mode (POP3Share set, or a "$sharepop3"
// file in the built folder), where the POP3 drop is the IMAP4 INBOX. Every
// per-mailbox file the POP3 server uses lies in that folder.
#pragma once

#include <string>
#include <string_view>

namespace orvel::pop3 {

// The shared-mode step on a built mailbox folder (ending "/"): its INBOX
// folder as it exists, in whatever case, else "INBOX/" (the IMAP4 server's
// one INBOX).
std::string Pop3FolderOf(const std::string& mailbox_folder, bool pop3_share);

// GetMailBoxFolder, POP3 form: for "user@domain". 1 with the folder, 0
// when the address has no mailbox.
int GetPop3MailBoxFolder(std::string_view address, std::string& folder);

// GetBaseDirectory, POP3 form: a name without "@" or "%" gets the domain
// served on `local_ip`. A user name that is not acceptable from a client
// (common::IsAcceptableClientUser: plain account name, local domain) has no
// folder: 0 and nothing is formed from it.
int GetPop3BaseDirectory(std::string_view user, std::string_view local_ip, std::string& folder);

}  // namespace orvel::pop3
