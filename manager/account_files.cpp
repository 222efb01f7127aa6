/*
 * Turns a domain, an account and a home folder into a mailbox path and hands that path to the
 * helpers in common/ that read or write the files inside it. The writers and CheckUserFile go
 * through ExistingMailbox, so they touch no file for an account whose folder is not on disk.
 * CreateMailboxFolder makes the folder itself and has to run before the first write for a new
 * account. Nothing is kept between calls; the path is worked out again from the settings each
 * time.
 */
#include "manager/account_files.h"

#include <system_error>
#include <vector>

#include "admin/account_source.h"
#include "common/accounts/password_file.h"
#include "common/mailbox/mailbox_control.h"
#include "common/mailbox/mailbox_file_names.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailbox/mailbox_markers.h"
#include "common/mailbox/mailbox_move.h"
#include "common/mailbox/mailbox_size.h"
#include "platform/accounts/account_lookup.h"

namespace orvel::manager {
namespace {

namespace fs = std::filesystem;

common::MailboxSettings ManagerMailboxSettings(const ManagerContext& context, std::string_view home) {
  const common::AdminSettings& s = context.settings;
  common::MailboxSettings m;
  m.mail_in_box_dir = admin::MailboxPattern(s);
  // With any account source but the own database, the home folder is the
  // machine account's.
  const bool system_home = admin::ReadAccountSource(s).backend != AccountBackend::kAccountDb;
  // The home is captured as a std::string because the callback leaves this function inside the
  // returned settings; a captured string_view would depend on the caller's buffer still being
  // there.
  m.get_user_home = [system_home, given = std::string(home)](std::string_view user, std::string_view,
                                                             std::string& out) {
    out.clear();
    if (!system_home) {
      out = given;
      return common::kAccountFound;
    }
    platform::AccountInfo info;
    // An account the machine does not know is reported as not found, which differs from one that
    // is found with an empty home.
    if (platform::UserGetInfo(user, &info) != platform::kNerrSuccess) return common::kAccountNotFound;
    out = info.home;
    return common::kAccountFound;
  };
  return m;
}

// The account's existing mailbox; empty when it has none or it is missing.
std::string ExistingMailbox(const ManagerContext& context, std::string_view domain, std::string_view account,
                            std::string_view home) {
  std::string folder = GetAccountMailbox(context, domain, account, home);
  std::error_code ec;
  // With the error_code overload, a path that cannot be examined counts as no directory instead of
  // throwing.
  if (!folder.empty() && !fs::is_directory(folder, ec)) folder.clear();
  return folder;
}

}  // namespace

std::string GetAccountMailbox(const ManagerContext& context, std::string_view domain,
                              std::string_view account, std::string_view home) {
  std::string folder;
  // Stops here so that no path is built from the domain alone.
  if (account.empty()) return folder;
  const common::MailboxSettings m = ManagerMailboxSettings(context, home);
  common::GetMailBoxFolder(m, common::JoinUserDomain(account, domain), folder);
  return folder;
}

bool CreateMailboxFolder(const ManagerContext& context, std::string_view domain, std::string_view account,
                         std::string_view home) {
  const std::string folder = GetAccountMailbox(context, domain, account, home);
  if (folder.empty()) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  // create_directories returns false on failure but also when the folder is already there, so the
  // answer comes from looking at the result. Calling this for an existing mailbox therefore
  // succeeds.
  return fs::is_directory(folder, ec);
}

bool MoveMailbox(const ManagerContext& context, std::string_view domain, std::string_view old_account,
                 std::string_view new_account, std::string_view home) {
  const std::string from = ExistingMailbox(context, domain, old_account, home);
  const std::string to = ExistingMailbox(context, domain, new_account, home);
  // Both folders must be on disk, so a rename has to create the new one first. Equal paths are
  // refused too: two names that differ only in case can lead to one lower-cased folder, and there
  // is nothing to move then.
  if (from.empty() || to.empty() || from == to) return false;
  return common::MoveMailboxEntries(from, to, true);
}

bool DeleteMailbox(const ManagerContext& context, std::string_view domain, std::string_view account,
                   std::string_view home) {
  const std::string folder = ExistingMailbox(context, domain, account, home);
  // A mailbox that is not there counts as deleted, whereas the writers below answer false in that
  // case.
  if (folder.empty()) return true;
  return common::DeleteMailboxFolder(folder, common::MailboxDeletion::kFilesThenEmptyFolder);
}

bool WriteApopPassword(const ManagerContext& context, std::string_view domain, std::string_view account,
                       std::string_view password, std::string_view home) {
  const std::string folder = ExistingMailbox(context, domain, account, home);
  // The test before && keeps an empty folder name away from the writer. The file names come from
  // the settings, as they do in CheckUserFile, so the list reads back the same files that were
  // written here.
  return !folder.empty() &&
         common::WriteMailboxPasswords(folder, common::MailboxPasswordFileNames(context.settings), password);
}

bool DeleteApopPassword(const ManagerContext& context, std::string_view domain, std::string_view account,
                        std::string_view home) {
  const std::string folder = ExistingMailbox(context, domain, account, home);
  return !folder.empty() &&
         common::RemoveMailboxPasswords(folder, common::MailboxPasswordFileNames(context.settings));
}

bool SetOffPop3(const ManagerContext& context, std::string_view domain, std::string_view account,
                std::string_view home, bool on) {
  const std::string folder = ExistingMailbox(context, domain, account, home);
  // The marker means "off": true refuses POP3 for the account, false allows it again.
  return !folder.empty() && common::SetMailboxMarker(folder, common::kOffPop3Name, on);
}

bool SetOffImap4(const ManagerContext& context, std::string_view domain, std::string_view account,
                 std::string_view home, bool on) {
  const std::string folder = ExistingMailbox(context, domain, account, home);
  return !folder.empty() && common::SetMailboxMarker(folder, common::kOffImap4Name, on);
}

bool WriteSharedFolder(const ManagerContext& context, std::string_view domain, std::string_view account,
                       std::string_view home, std::string_view folder, bool writable) {
  const std::string box = ExistingMailbox(context, domain, account, home);
  return !box.empty() && common::WriteSharedFolderFile(box, {std::string(folder), writable});
}

bool WriteSizeLimit(const ManagerContext& context, std::string_view domain, std::string_view account,
                    std::string_view home, std::uint64_t limit) {
  const std::string box = ExistingMailbox(context, domain, account, home);
  return !box.empty() && common::WriteMailBoxLimit(box, limit);
}

int CheckUserFile(const ManagerContext& context, std::string_view domain, std::string_view account,
                  std::string_view home, ViewRow& row) {
  // The fields filled below are reset first, so a row that is used again for an account without a
  // mailbox shows no earlier values.
  row.mail_control = 0;
  row.smtp_auth = row.apop = 0;
  row.limit = 0;
  row.pop3_off = row.imap4_off = 0;
  row.shared_folder.clear();
  row.shared_writable = 0;
  const std::string folder = ExistingMailbox(context, domain, account, home);
  if (folder.empty()) return 0;

  row.pop3_off = common::HasMailboxMarker(folder, common::kOffPop3Name) ? 1 : 0;
  row.imap4_off = common::HasMailboxMarker(folder, common::kOffImap4Name) ? 1 : 0;
  common::SharedFolderFile shared;
  common::ReadSharedFolderFile(folder, shared);
  row.shared_folder = shared.folder;
  row.shared_writable = shared.writable ? 1 : 0;
  row.limit = common::GetMailBoxLimit(folder);
  // The list shows what the delivery agent does with the file.
  common::MailboxControl control;
  common::ReadMailboxControl(control, common::ControlFilePath(folder));
  // RowText shows this number as blank for 0, as forward for 1 and as reply for anything else.
  row.mail_control = static_cast<std::int32_t>(control.state);

  const common::MailboxPasswordMarks marks =
      common::ReadMailboxPasswordMarks(folder, common::MailboxPasswordFileNames(context.settings));
  row.smtp_auth = marks.smtp_auth ? 1 : 0;
  row.apop = marks.apop ? 1 : 0;
  // Speaks of the password files alone; a mailbox with a limit or a marker but neither password
  // file still gives 0.
  return (row.smtp_auth != 0 || row.apop != 0) ? 1 : 0;
}

// After a blank, another blank or "=" is passed; after "=", only a blank is. In "key = 5" with the
// separator at 3, positions 4 and 5 are passed and the result is 6. In "key==5" the second "="
// already ends the run, so the result is 4.
std::size_t SkipKeySeparator(std::string_view line, std::size_t separator) {
  if (separator >= line.size()) return line.size();
  char previous = line[separator];
  std::size_t pos = separator + 1;
  for (; pos < line.size(); ++pos) {
    const char c = line[pos];
    const bool continues = (previous == ' ' && (c == ' ' || c == '=')) || (previous == '=' && c == ' ');
    if (!continues) break;
    previous = c;
  }
  return pos;
}

std::size_t SkipEqualSigns(std::string_view line, std::size_t separator) {
  // This also catches npos from a failed search, for which separator + 1 would wrap round to 0.
  if (separator >= line.size()) return line.size();
  // The separator itself may be any character. In "key== a" with the separator at 3 the result is
  // 5, so the blank stays part of the text value.
  std::size_t pos = separator + 1;
  while (pos < line.size() && line[pos] == '=') ++pos;
  return pos;
}

}  // namespace orvel::manager
