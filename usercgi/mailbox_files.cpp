#include "usercgi/mailbox_files.h"

#include <array>
#include <system_error>

#include "common/admin_settings.h"
#include "common/domain_store.h"
#include "common/ldap_admin.h"
#include "common/mailbox_folder.h"
#include "common/password_file.h"
#include "common/scrambled_text.h"
#include "common/secret_text.h"
#include "common/settings_access.h"
#include "platform/accounts/account_lookup.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::usercgi {
namespace fs = std::filesystem;

namespace {

std::array<std::string, 2> PasswordFileNames(const CgiContext& ctx) {
  return common::MailboxPasswordFileNames(ctx.settings);
}

bool RemoveEntry(const std::string& folder, std::string_view name) {
  std::error_code ec;
  fs::remove(MailboxEntry(folder, name), ec);
  return !ec;
}

bool PublishEntry(const std::string& folder, std::string_view name, std::string_view data,
                  mode_t mode = 0666) {
  return platform::PublishFile(MailboxEntry(folder, name), data, true, mode);
}

// The first line of a file (CR and LF cut off); false when it cannot be read.
bool FirstLine(const fs::path& file, std::string& line) {
  std::string content;
  if (!platform::ReadFile(file, content)) return false;
  line = content.substr(0, content.find_first_of("\r\n"));
  return true;
}

bool Exists(const std::string& folder, std::string_view name) {
  std::error_code ec;
  return fs::is_regular_file(MailboxEntry(folder, name), ec);
}

void MakeFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
}

constexpr Field kDayFlags[] = {Field::usetime0, Field::usetime1, Field::usetime2, Field::usetime3,
                               Field::usetime4, Field::usetime5, Field::usetime6};
constexpr Field kDayFrom[] = {Field::usetimefrom0, Field::usetimefrom1, Field::usetimefrom2,
                              Field::usetimefrom3, Field::usetimefrom4, Field::usetimefrom5,
                              Field::usetimefrom6};
constexpr Field kDayTo[] = {Field::usetimeto0, Field::usetimeto1, Field::usetimeto2, Field::usetimeto3,
                            Field::usetimeto4, Field::usetimeto5, Field::usetimeto6};
constexpr std::string_view kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

}  // namespace

std::string RequestDomain(const Request& request) {
  const std::string& group = request.text(Field::group);
  return group.substr(0, group.find(','));
}

common::MailboxSettings WebMailboxSettings(const CgiContext& ctx) {
  common::MailboxSettings s;
  s.mail_in_box_dir =
      common::NormalizeMailInBoxDir(ctx.settings.GetRegString(common::kSettingsKey, "MailInBoxDir", ""));
  s.domain_names_are_local = common::DomainStore(ctx.settings).ListLocalDomains();
  s.password_file = PasswordFileNames(ctx)[0];
  s.program_folder = ctx.values.program_folder;
  const int backend = ctx.values.account_backend;
  const std::string home = ctx.request.text(Field::homedir);
  const common::AdminSettings* layer = &ctx.settings;
  s.get_user_home = [backend, home, layer](std::string_view user, std::string_view domain, std::string& out) {
    out.clear();
    if (backend == kBackendSystem) {
      platform::AccountInfo info;
      if (platform::UserGetInfo(user, &info) != platform::kNerrSuccess) return common::kAccountNotFound;
      out = info.home;
    } else if (backend == kBackendLdap) {
      common::LdapAccount account;
      if (common::ReadLDAPUser(common::ReadLdapAdminSettings(*layer), domain, user, account) != 1)
        return common::kAccountNotFound;
      common::WipeSecret(account.password);
      out = account.home;
    } else {
      out = home;
    }
    return common::kAccountFound;
  };
  return s;
}

bool AccountMailboxFolder(const CgiContext& ctx, std::string_view account, std::string& folder) {
  folder.clear();
  const std::string domain = RequestDomain(ctx.request);
  if (account.empty() || !platform::IsSafeName(account)) return false;
  if (!domain.empty() &&
      (!common::IsUsableDomainName(domain) || !common::DomainStore(ctx.settings).IsLocalDomainName(domain))) {
    return false;
  }
  const common::MailboxSettings s = WebMailboxSettings(ctx);
  return common::GetMailBoxFolder(s, common::JoinUserDomain(account, domain), folder) == 1;
}

bool RequestMailboxFolder(const CgiContext& ctx, std::string& folder) {
  return AccountMailboxFolder(ctx, ctx.request.text(Field::id), folder);
}

fs::path MailboxEntry(const std::string& folder, std::string_view name) {
  return platform::PathNoCase(folder, name);
}

bool IsOneLineValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool ReadMailboxFiles(CgiContext& ctx, std::string* password) {
  Request& r = ctx.request;
  if (password) password->clear();
  r.SetNumber(Field::auth, 0);
  r.SetText(Field::boxsize, "0");
  r.SetNumber(Field::usedpop3, 0);
  r.SetNumber(Field::usedimap4, 0);
  r.SetNumber(Field::sharedwrite, 0);
  r.SetText(Field::sharedfolder, "");
  std::string folder;
  if (!RequestMailboxFolder(ctx, folder)) return false;
  MakeFolder(folder);

  std::string stored;
  bool found = false;
  for (const std::string& name : PasswordFileNames(ctx)) {
    if (common::ReadMailboxPassword(folder, name, stored)) {
      found = true;
      break;
    }
  }
  if (found) {
    r.SetNumber(Field::auth, 1);
    if (password) *password = stored;
  }
  common::WipeSecret(stored);

  std::string line;
  if (FirstLine(MailboxEntry(folder, kSizeFileName), line)) r.SetText(Field::boxsize, line.substr(0, 20));
  r.SetNumber(Field::usedpop3, Exists(folder, kOffPop3Name) ? 1 : 0);
  r.SetNumber(Field::usedimap4, Exists(folder, kOffImap4Name) ? 1 : 0);
  if (FirstLine(MailboxEntry(folder, kSharedName), line)) {
    if (line.size() > 2 && platform::EqualNoCase(line.substr(line.size() - 2), " w")) {
      r.SetNumber(Field::sharedwrite, 1);
      line.resize(line.size() - 2);
    }
    r.SetText(Field::sharedfolder, line);
  }
  return true;
}

bool WriteMailboxFiles(CgiContext& ctx, std::string_view password, bool all_files) {
  const Request& r = ctx.request;
  if (!IsOneLineValue(password) || !IsOneLineValue(r.text(Field::sharedfolder)) ||
      !IsOneLineValue(r.text(Field::boxsize))) {
    return false;
  }
  std::string folder;
  if (!RequestMailboxFolder(ctx, folder)) return false;
  MakeFolder(folder);

  bool ok = true;
  const std::array<std::string, 2> names = PasswordFileNames(ctx);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i == 1 && names[1] == names[0]) break;
    if (r.on(Field::auth)) {
      // A mailbox password file needs a password: an empty line would
      // read back as no password at all.
      if (password.empty()) {
        ok = false;
        continue;
      }
      std::string line = common::ScrambleText(password) + "\r\n";
      ok = PublishEntry(folder, names[i], line, 0600) && ok;
      common::WipeSecret(line);
    } else {
      ok = RemoveEntry(folder, names[i]) && ok;
    }
  }
  if (!all_files) return ok;

  const std::string& box = r.text(Field::boxsize);
  if (!box.empty()) {
    // The number the field holds, written unsigned as the services read it.
    std::int64_t value = 0;
    std::size_t i = 0;
    const bool negative = !box.empty() && box[0] == '-';
    if (negative || (!box.empty() && box[0] == '+')) i = 1;
    for (; i < box.size() && box[i] >= '0' && box[i] <= '9'; ++i) {
      if (value > (INT64_MAX - 9) / 10) break;
      value = value * 10 + (box[i] - '0');
    }
    const std::uint64_t stored =
        negative ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
    ok = PublishEntry(folder, kSizeFileName, std::to_string(stored)) && ok;
  } else {
    ok = RemoveEntry(folder, kSizeFileName) && ok;
  }
  ok = (r.on(Field::usedpop3) ? PublishEntry(folder, kOffPop3Name, "") : RemoveEntry(folder, kOffPop3Name)) &&
       ok;
  ok = (r.on(Field::usedimap4) ? PublishEntry(folder, kOffImap4Name, "")
                               : RemoveEntry(folder, kOffImap4Name)) &&
       ok;
  const std::string& shared = r.text(Field::sharedfolder);
  if (!shared.empty()) {
    ok = PublishEntry(folder, kSharedName, shared + (r.on(Field::sharedwrite) ? " w" : "")) && ok;
  } else {
    ok = RemoveEntry(folder, kSharedName) && ok;
  }
  return ok;
}

bool DeleteMailboxFolder(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return true;
  fs::remove_all(folder, ec);
  return !ec;
}

bool CheckNewAccountInput(CgiContext& ctx) {
  const Request& r = ctx.request;
  ctx.results.error.clear();
  const std::string& id = r.text(Field::id);
  if (id.find_first_of("@\"/\\[];:|=,+*?<>") != std::string::npos) {
    ctx.results.error = "アカウントに使用禁止のキャラクタを指定しています。";
    return false;
  }
  if (id.empty()) {
    ctx.results.error = "登録したいメールアカウントを記入してください。";
    return false;
  }
  if (RequestDomain(r).empty() && ctx.values.account_backend == kBackendAccountDb) {
    ctx.results.error = "ドメインを記入してください。";
    return false;
  }
  if (r.text(Field::newpass).empty()) {
    ctx.results.error = "パスワードを記入してください。(半角１４字以内）";
    return false;
  }
  return true;
}

bool ReadUseTime(CgiContext& ctx) {
  Request& r = ctx.request;
  for (std::size_t d = 0; d < 7; ++d) {
    r.SetNumber(kDayFlags[d], 0);
    r.SetText(kDayFrom[d], "");
    r.SetText(kDayTo[d], "");
  }
  std::string folder;
  if (!RequestMailboxFolder(ctx, folder)) return false;
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(MailboxEntry(folder, kUseTimeName), lines)) return true;
  for (const std::string& line : lines) {
    if (line.size() < 4 || line[3] != ',') continue;
    for (std::size_t d = 0; d < 7; ++d) {
      if (!platform::EqualNoCase(line.substr(0, 3), kDayNames[d])) continue;
      r.SetNumber(kDayFlags[d], 1);
      const std::size_t dash = line.find('-');
      if (dash != std::string::npos && dash >= 4) {
        r.SetText(kDayFrom[d], line.substr(4, dash - 4));
        r.SetText(kDayTo[d], line.substr(dash + 1));
      }
    }
  }
  return true;
}

bool WriteUseTime(CgiContext& ctx) {
  const Request& r = ctx.request;
  std::string text;
  for (std::size_t d = 0; d < 7; ++d) {
    if (!r.on(kDayFlags[d])) continue;
    const std::string& from = r.text(kDayFrom[d]);
    const std::string& to = r.text(kDayTo[d]);
    if (!IsOneLineValue(from) || !IsOneLineValue(to)) return false;
    text.append(kDayNames[d]).append(",").append(from).append("-").append(to).append("\r\n");
  }
  std::string folder;
  if (!RequestMailboxFolder(ctx, folder)) return false;
  MakeFolder(folder);
  if (text.empty()) return RemoveEntry(folder, kUseTimeName);
  return PublishEntry(folder, kUseTimeName, text);
}

}  // namespace orvel::usercgi
