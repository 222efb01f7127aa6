/*
 * Finds a user's POP3 folder from the settings, by address or by login name and local IP, and
 * passes the result through Pop3FolderOf for the INBOX step. A failed lookup returns 0 and leaves
 * `folder` empty.
 */
#include "pop3/mailbox_path.h"

#include <filesystem>
#include <optional>

#include "common/accounts/accounts.h"
#include "common/mailbox/inbox_merge.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailbox/mailbox_markers.h"
#include "platform/files/folder_lookup.h"
#include "pop3/pop3_settings.h"

namespace orvel::pop3 {

std::string Pop3FolderOf(const std::string& mailbox_folder, bool pop3_share) {
  // An empty folder stays empty; adding to it would give the relative path "INBOX/".
  if (mailbox_folder.empty()) return mailbox_folder;
  if (pop3_share || common::HasMailboxMarker(mailbox_folder, common::kShareMarker)) {
    // The IMAP4 server's INBOX, whatever the case it was made in.
    const std::optional<std::string> inbox =
        platform::FindEntryNoCase(mailbox_folder, common::kInboxFolderName, platform::EntryKind::kFolders);
    // With an entry "Inbox" in "/m/bob/" the result is "/m/bob/Inbox/". No separator is added in
    // front, so the given folder must end in "/".
    return mailbox_folder + (inbox ? *inbox : std::string(common::kInboxFolderName)) + "/";
  }
  return mailbox_folder;
}

int GetPop3MailBoxFolder(std::string_view address, std::string& folder) {
  const Pop3Settings& s = Settings();
  std::string built;
  if (!common::GetMailBoxFolder(s.mailbox, address, built)) {
    folder.clear();
    return 0;
  }
  folder = Pop3FolderOf(built, s.pop3_share != 0);
  return 1;
}

int GetPop3BaseDirectory(std::string_view user, std::string_view local_ip, std::string& folder) {
  // Cleared first, so both early returns leave no folder of an earlier call behind.
  folder.clear();
  const Pop3Settings& s = Settings();
  if (!common::IsAcceptableClientUser(user, s.domain_names_are_local)) return 0;
  std::string built;
  if (!common::GetBaseDirectory(s.mailbox, user, local_ip, built)) return 0;
  folder = Pop3FolderOf(built, s.pop3_share != 0);
  return 1;
}

}  // namespace orvel::pop3
