// An account's mailbox folder and the small files in it that the services
// read, as the account manager keeps them: the password files of the
// receiver and the POP3 server, the markers that switch POP3 and IMAP4 off,
// the shared-folder file, the size limit; and their read-back into a row.
//
// The folder is found the way the services find it (common/mailbox_folder:
// MailInBoxDir, the domain's Folder value, ReservedWords, the lower-cased
// account), from the settings as they are now. Account and domain names
// that could not be one plain folder name have no mailbox, and nothing is
// written for them. Each file is read and written by its owner in common/
// (mailbox_markers, mailbox_size, password_file, mailbox_move,
// mailbox_control); this file only maps an account to its folder. The
// writers report whether they succeeded, and the commands that call them
// tell the user when one did not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "manager/manager_context.h"
#include "manager/view_row.h"

namespace orvel::manager {

// GetAccountMailbox: the mailbox folder (ending "/") of the account of the
// domain with the home folder `home`; empty when it has none.
std::string GetAccountMailbox(const ManagerContext& context, std::string_view domain,
                              std::string_view account, std::string_view home);

[[nodiscard]] bool CreateMailboxFolder(const ManagerContext& context, std::string_view domain,
                                       std::string_view account, std::string_view home);
// Moves the entries of the old account's mailbox into the new one (which
// must exist) and removes the old folder when it is empty then.
[[nodiscard]] bool MoveMailbox(const ManagerContext& context, std::string_view domain,
                               std::string_view old_account, std::string_view new_account,
                               std::string_view home);
// Deletes the files directly in the mailbox, then the folder (which stays
// while it holds sub-folders). True when the folder is gone.
[[nodiscard]] bool DeleteMailbox(const ManagerContext& context, std::string_view domain,
                                 std::string_view account, std::string_view home);

[[nodiscard]] bool WriteApopPassword(const ManagerContext& context, std::string_view domain,
                                     std::string_view account, std::string_view password,
                                     std::string_view home);
[[nodiscard]] bool DeleteApopPassword(const ManagerContext& context, std::string_view domain,
                                      std::string_view account, std::string_view home);
[[nodiscard]] bool SetOffPop3(const ManagerContext& context, std::string_view domain,
                              std::string_view account, std::string_view home, bool on);
[[nodiscard]] bool SetOffImap4(const ManagerContext& context, std::string_view domain,
                               std::string_view account, std::string_view home, bool on);
// "$shared" holds the folder name, and " w" when writable; an empty name
// removes the file.
[[nodiscard]] bool WriteSharedFolder(const ManagerContext& context, std::string_view domain,
                                     std::string_view account, std::string_view home, std::string_view folder,
                                     bool writable);
// size.ctl holds the limit in bytes; 0 removes the file.
[[nodiscard]] bool WriteSizeLimit(const ManagerContext& context, std::string_view domain,
                                  std::string_view account, std::string_view home, std::uint64_t limit);

// CheckUserFile: fills the row's mail control, SMTP-AUTH, APOP, limit,
// POP3 off, IMAP4 off, shared folder and writable fields from the files;
// 1 when either password file exists, else 0.
int CheckUserFile(const ManagerContext& context, std::string_view domain, std::string_view account,
                  std::string_view home, ViewRow& row);

// Where the value of a mailbox-control line starts, given the position of
// the separator after its key: flag and number values pass any run of
// blanks and "=" (SkipKeySeparator), text values only the separator and the
// "=" right after it (SkipEqualSigns). A separator beyond the line gives
// the line's length.
std::size_t SkipKeySeparator(std::string_view line, std::size_t separator);
std::size_t SkipEqualSigns(std::string_view line, std::size_t separator);

}  // namespace orvel::manager
