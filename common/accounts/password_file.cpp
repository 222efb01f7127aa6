/*
 * Keeps a mailbox's password in small files and fetches it for a login together with the FROM
 * security level. MailboxPasswordFileNames supplies a pair of names, which the functions that
 * write, remove and look for the files then share; two names that differ only in case count as one
 * file. Text passes through ScrambleText on its way to disk and through UnscrambleText on its way
 * back. Only GetAuthenticationFile turns to a mailing list's password when the mailbox file cannot
 * be read.
 */
#include "common/accounts/password_file.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/accounts/secret_text.h"
#include "common/lists/mailing_list.h"
#include "common/mailbox/mailbox_file_names.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailbox/mailbox_user_files.h"
#include "common/mailtext/match.h"
#include "common/mailtext/scrambled_text.h"
#include "common/service/service_state.h"
#include "common/settings/admin_settings.h"
#include "platform/files/atomic_file.h"
#include "platform/files/safe_name.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {

bool ReadMailboxPassword(std::string_view folder, std::string_view file_name, std::string& password) {
  password.clear();
  if (folder.empty()) return false;
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(MailboxFile(folder, file_name), lines)) return false;
  // A file without lines is a success, unlike a missing file.
  std::string first = lines.empty() ? std::string() : lines.front();
  // The limit applies to the text as stored, before it is unscrambled.
  if (first.size() > kMaxMailboxPassword) first.resize(kMaxMailboxPassword);
  password = UnscrambleText(first);
  // The stored line can be the plain password, so this copy is wiped too.
  WipeSecret(first);
  return true;
}

bool WriteMailboxPassword(std::string_view folder, std::string_view file_name, std::string_view password) {
  // Readers take the password from the first line alone, so a line end inside it would cut it
  // short.
  if (folder.empty() || password.empty() || !IsOneLineValue(password)) return false;
  std::string text = ScrambleText(password);
  const bool ok = platform::PublishFile(MailboxFile(folder, file_name), text, true, 0600);
  WipeSecret(text);
  return ok;
}

PasswordFileNames MailboxPasswordFileNames(const AdminSettings& settings) {
  PasswordFileNames names;
  // The order is fixed: index 0 is the receiver's name and index 1 the POP3 server's, and
  // ReadMailboxPasswordMarks relies on it.
  const std::string_view keys[] = {"SYSTEM\\CurrentControlSet\\Services\\ORVLRS",
                                   "SYSTEM\\CurrentControlSet\\Services\\ORVLPOP3S"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    names[i] = settings.GetRegString(keys[i], "PasswordFile", std::string(kDefaultPasswordFileName));
    // A name of 128 characters or more falls back to the default just as an unusable one does, so
    // both entries can always be joined to a folder.
    if (names[i].size() > 127 || !platform::IsSafeName(names[i]))
      names[i] = std::string(kDefaultPasswordFileName);
  }
  return names;
}

namespace {

// The files of the names: the second only when it is another file.
std::vector<std::string_view> DistinctNames(const PasswordFileNames& names) {
  // The views point into `names`, which must outlive the result.
  std::vector<std::string_view> out{names[0]};
  if (!platform::EqualNoCase(names[0], names[1])) out.push_back(names[1]);
  return out;
}

bool IsPasswordFile(std::string_view folder, std::string_view name) {
  std::error_code ec;
  // A directory of that name does not count, and an error while looking reads as no file.
  return !folder.empty() && std::filesystem::is_regular_file(MailboxFile(folder, name), ec);
}

}  // namespace

bool WriteMailboxPasswords(std::string_view folder, const PasswordFileNames& names,
                           std::string_view password) {
  bool ok = true;
  // The write stands to the left of `&& ok`; the other way round, a failed first file would keep
  // the second from being written.
  for (std::string_view name : DistinctNames(names)) ok = WriteMailboxPassword(folder, name, password) && ok;
  return ok;
}

bool RemoveMailboxPasswords(std::string_view folder, const PasswordFileNames& names) {
  if (folder.empty()) return false;
  bool ok = true;
  for (std::string_view name : DistinctNames(names)) {
    std::error_code ec;
    // Removing a file that does not exist sets no error, so a mailbox without password files still
    // gives true.
    std::filesystem::remove(MailboxFile(folder, name), ec);
    ok = !ec && ok;
  }
  return ok;
}

MailboxPasswordMarks ReadMailboxPasswordMarks(std::string_view folder, const PasswordFileNames& names) {
  MailboxPasswordMarks marks;
  marks.smtp_auth = IsPasswordFile(folder, names[0]);
  marks.apop = platform::EqualNoCase(names[0], names[1]) ? marks.smtp_auth : IsPasswordFile(folder, names[1]);
  return marks;
}

int GetAuthenticationFile(const MailboxSettings& s, std::string_view folder, std::string_view user,
                          std::string& password, std::uint32_t& security_level) {
  password.clear();
  std::vector<std::string> lines;
  // An empty folder leaves the path empty and leads straight to the mailing list branch.
  const std::filesystem::path file =
      folder.empty() ? std::filesystem::path() : MailboxFile(folder, s.password_file);
  DebugPrint("Authentication file name = %s\n", file.c_str());
  if (file.empty() || !platform::ReadTextLines(file, lines)) {
    if (IsValidFileName(user)) {
      std::string list_password;
      GetListPassword(user, list_password);
      if (!list_password.empty()) {
        DebugPrint(" -> found Authentication file name (ML Password)\n");
        password = std::move(list_password);
        return 1;
      }
    }
    DebugPrint(" -> not found Authentication file name\n");
    return 0;
  }
  std::string stored = lines.empty() ? std::string() : lines[0];
  if (stored.size() > kMaxMailboxPassword) stored.resize(kMaxMailboxPassword);
  security_level = s.from_sec_level;
  // One digit is read: a second line of "3" or "3abc" gives level 3, and "12" gives 1. Without a
  // leading digit the mailbox's own setting stands.
  if (lines.size() > 1 && !lines[1].empty() && lines[1][0] >= '0' && lines[1][0] <= '9')
    security_level = static_cast<std::uint32_t>(lines[1][0] - '0');
  password = UnscrambleText(stored);
  DebugPrint(" -> found Authentication file name (mailbox)\n");
  return 1;
}

}  // namespace orvel::common
