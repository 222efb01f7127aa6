#include "manager/account_files.h"

#include <array>
#include <charconv>
#include <system_error>
#include <vector>

#include "common/mailbox_file_names.h"
#include "common/mailbox_folder.h"
#include "common/mailbox_size.h"
#include "common/password_file.h"
#include "platform/accounts/account_lookup.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::manager {
namespace {

namespace fs = std::filesystem;

common::MailboxSettings ManagerMailboxSettings(const ManagerContext& context, std::string_view home) {
  const common::AdminSettings& s = context.settings;
  common::MailboxSettings m;
  m.mail_in_box_dir = common::NormalizeMailInBoxDir(s.GetRegString(kZebKey, "MailInBoxDir", ""));
  // With any account source but the own database, the home folder is the
  // machine account's.
  const bool system_home = s.GetRegDword(kZebKey, "UserManager", 0xFFFFFFFF) != 0;
  m.get_user_home = [system_home, given = std::string(home)](std::string_view user, std::string_view,
                                                             std::string& out) {
    out.clear();
    if (!system_home) {
      out = given;
      return common::kAccountFound;
    }
    platform::AccountInfo info;
    if (platform::UserGetInfo(user, &info) != platform::kNerrSuccess) return common::kAccountNotFound;
    out = info.home;
    return common::kAccountFound;
  };
  return m;
}

fs::path Entry(const std::string& folder, std::string_view name) {
  return platform::PathNoCase(folder, name);
}

bool IsFile(const std::string& folder, std::string_view name) {
  std::error_code ec;
  return fs::is_regular_file(Entry(folder, name), ec);
}

bool Remove(const std::string& folder, std::string_view name) {
  std::error_code ec;
  fs::remove(Entry(folder, name), ec);
  return !ec;
}

bool OneLine(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The account's existing mailbox; empty when it has none or it is missing.
std::string ExistingMailbox(const ManagerContext& context, std::string_view domain, std::string_view account,
                            std::string_view home) {
  std::string folder = GetAccountMailbox(context, domain, account, home);
  std::error_code ec;
  if (!folder.empty() && !fs::is_directory(folder, ec)) folder.clear();
  return folder;
}

bool SetMarker(const ManagerContext& context, std::string_view domain, std::string_view account,
               std::string_view home, std::string_view name, bool on) {
  const std::string folder = ExistingMailbox(context, domain, account, home);
  if (folder.empty()) return false;
  return on ? platform::PublishFile(Entry(folder, name), "") : Remove(folder, name);
}

std::string FirstLine(const fs::path& file, std::size_t most) {
  std::string content;
  if (!platform::ReadFile(file, content)) return {};
  std::string line = content.substr(0, content.find_first_of("\r\n"));
  if (line.size() > most) line.resize(most);
  return line;
}

int MailControlOf(const std::string& folder) {
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(Entry(folder, common::kControlName), lines)) return 0;
  for (std::string_view line : lines) {
    line = line.substr(0, 255);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (platform::StartsWithNoCase(line, "[autoforward]")) return 1;
    if (platform::StartsWithNoCase(line, "[autoreply]")) return 2;
  }
  return 0;
}

}  // namespace

std::string GetAccountMailbox(const ManagerContext& context, std::string_view domain,
                              std::string_view account, std::string_view home) {
  std::string folder;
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
  return fs::is_directory(folder, ec);
}

bool MoveMailbox(const ManagerContext& context, std::string_view domain, std::string_view old_account,
                 std::string_view new_account, std::string_view home) {
  const std::string from = ExistingMailbox(context, domain, old_account, home);
  const std::string to = ExistingMailbox(context, domain, new_account, home);
  if (from.empty() || to.empty() || from == to) return false;
  bool ok = true;
  for (const std::string& name : platform::ListFolder(from)) {
    std::error_code ec;
    // Never over an entry the new mailbox has already.
    if (fs::exists(Entry(to, name), ec)) {
      ok = false;
      continue;
    }
    fs::rename(fs::path(from) / name, fs::path(to) / name, ec);
    if (ec) ok = false;
  }
  std::error_code ec;
  fs::remove(from, ec);
  return ok && !ec;
}

bool DeleteMailbox(const ManagerContext& context, std::string_view domain, std::string_view account,
                   std::string_view home) {
  const std::string folder = ExistingMailbox(context, domain, account, home);
  if (folder.empty()) return true;
  for (const std::string& name : platform::ListFolder(folder, platform::EntryKind::kFiles)) {
    std::error_code ec;
    fs::remove(fs::path(folder) / name, ec);
  }
  std::error_code ec;
  fs::remove(folder, ec);
  return !fs::exists(folder, ec);
}

bool WriteApopPassword(const ManagerContext& context, std::string_view domain, std::string_view account,
                       std::string_view password, std::string_view home) {
  const std::string folder = ExistingMailbox(context, domain, account, home);
  if (folder.empty()) return false;
  const std::array<std::string, 2> names = common::MailboxPasswordFileNames(context.settings);
  bool ok = common::WriteMailboxPassword(folder, names[0], password);
  if (!platform::NameEqualNoCase(names[0], names[1]))
    ok = common::WriteMailboxPassword(folder, names[1], password) && ok;
  return ok;
}

bool DeleteApopPassword(const ManagerContext& context, std::string_view domain, std::string_view account,
                        std::string_view home) {
  const std::string folder = ExistingMailbox(context, domain, account, home);
  if (folder.empty()) return false;
  const std::array<std::string, 2> names = common::MailboxPasswordFileNames(context.settings);
  bool ok = Remove(folder, names[0]);
  if (!platform::NameEqualNoCase(names[0], names[1])) ok = Remove(folder, names[1]) && ok;
  return ok;
}

bool SetOffPop3(const ManagerContext& context, std::string_view domain, std::string_view account,
                std::string_view home, bool on) {
  return SetMarker(context, domain, account, home, common::kOffPop3Name, on);
}

bool SetOffImap4(const ManagerContext& context, std::string_view domain, std::string_view account,
                 std::string_view home, bool on) {
  return SetMarker(context, domain, account, home, common::kOffImap4Name, on);
}

bool WriteSharedFolder(const ManagerContext& context, std::string_view domain, std::string_view account,
                       std::string_view home, std::string_view folder, bool writable) {
  const std::string box = ExistingMailbox(context, domain, account, home);
  if (box.empty()) return false;
  if (folder.empty()) return Remove(box, common::kSharedName);
  if (!OneLine(folder)) return false;
  return platform::PublishFile(Entry(box, common::kSharedName), std::string(folder) + (writable ? " w" : ""));
}

bool WriteSizeLimit(const ManagerContext& context, std::string_view domain, std::string_view account,
                    std::string_view home, std::uint64_t limit) {
  const std::string box = ExistingMailbox(context, domain, account, home);
  if (box.empty()) return false;
  if (limit == 0) return Remove(box, common::kSizeFileName);
  return platform::PublishFile(Entry(box, common::kSizeFileName), std::to_string(limit));
}

int CheckUserFile(const ManagerContext& context, std::string_view domain, std::string_view account,
                  std::string_view home, ViewRow& row) {
  row.mail_control = 0;
  row.smtp_auth = row.apop = 0;
  row.limit = 0;
  row.pop3_off = row.imap4_off = 0;
  row.shared_folder.clear();
  row.shared_writable = 0;
  const std::string folder = ExistingMailbox(context, domain, account, home);
  if (folder.empty()) return 0;

  row.pop3_off = IsFile(folder, common::kOffPop3Name) ? 1 : 0;
  row.imap4_off = IsFile(folder, common::kOffImap4Name) ? 1 : 0;
  const std::string shared = FirstLine(Entry(folder, common::kSharedName), 255);
  if (const std::size_t blank = shared.rfind(' '); blank != std::string::npos) {
    const char mark = blank + 1 < shared.size() ? shared[blank + 1] : '\0';
    row.shared_writable = (mark == 'w' || mark == 'W') ? 1 : 0;
    row.shared_folder = shared.substr(0, blank);
  } else {
    row.shared_folder = shared;
  }
  row.limit = common::GetMailBoxLimit(folder);
  row.mail_control = MailControlOf(folder);

  const std::array<std::string, 2> names = common::MailboxPasswordFileNames(context.settings);
  row.smtp_auth = IsFile(folder, names[0]) ? 1 : 0;
  row.apop =
      platform::NameEqualNoCase(names[0], names[1]) ? row.smtp_auth : (IsFile(folder, names[1]) ? 1 : 0);
  return (row.smtp_auth != 0 || row.apop != 0) ? 1 : 0;
}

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
  if (separator >= line.size()) return line.size();
  std::size_t pos = separator + 1;
  while (pos < line.size() && line[pos] == '=') ++pos;
  return pos;
}

}  // namespace orvel::manager
