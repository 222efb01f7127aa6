/*
 * Resolves the request's account to its mailbox folder and carries form fields to and from the
 * files kept there. The id and domain are checked first, then the folder is built from a settings
 * record whose callback looks up the home folder, and the readers and writers work on that folder
 * through the common/ functions. The shared state is the request inside ctx: the readers overwrite
 * its fields, the writers only take values from it. Deletion works on a folder named beforehand.
 */
#include "usercgi/mailbox_files.h"

#include <array>
#include <system_error>

#include "admin/setting_catalogue.h"
#include "common/accounts/domain_store.h"
#include "common/accounts/ldap_admin.h"
#include "common/accounts/password_file.h"
#include "common/accounts/secret_text.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailbox/mailbox_markers.h"
#include "common/mailbox/mailbox_move.h"
#include "common/mailbox/mailbox_size.h"
#include "common/mailbox/use_time.h"
#include "common/settings/admin_settings.h"
#include "common/settings/settings_access.h"
#include "platform/accounts/account_lookup.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"

namespace orvel::usercgi {
namespace fs = std::filesystem;

namespace {

common::PasswordFileNames PasswordFileNames(const CgiContext& ctx) {
  return common::MailboxPasswordFileNames(ctx.settings);
}

// The error code keeps a failed creation from throwing and is then dropped, so callers learn of
// trouble only from the file operations that follow. An existing folder is no error.
void MakeFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
}

// The three tables run in parallel: index d names the same day in each of them and in the
// UseTimeWeek record, so their order must stay in step.
constexpr Field kDayFlags[] = {Field::usetime0, Field::usetime1, Field::usetime2, Field::usetime3,
                               Field::usetime4, Field::usetime5, Field::usetime6};
constexpr Field kDayFrom[] = {Field::usetimefrom0, Field::usetimefrom1, Field::usetimefrom2,
                              Field::usetimefrom3, Field::usetimefrom4, Field::usetimefrom5,
                              Field::usetimefrom6};
constexpr Field kDayTo[] = {Field::usetimeto0, Field::usetimeto1, Field::usetimeto2, Field::usetimeto3,
                            Field::usetimeto4, Field::usetimeto5, Field::usetimeto6};

}  // namespace

std::string RequestDomain(const Request& request) {
  const std::string& group = request.text(Field::group);
  // For "abc,def" find gives 3 and the result is "abc"; without a comma it gives npos, and substr
  // then keeps the whole field.
  return group.substr(0, group.find(','));
}

common::MailboxSettings WebMailboxSettings(const CgiContext& ctx) {
  common::MailboxSettings s;
  s.mail_in_box_dir = admin::MailboxPattern(ctx.settings);
  s.domain_names_are_local = common::DomainStore(ctx.settings).ListLocalDomains();
  // Only the first configured name goes into the settings record; ReadMailboxFiles and
  // WriteMailboxFiles work with the whole list.
  s.password_file = PasswordFileNames(ctx)[0];
  s.program_folder = ctx.values.program_folder;
  const AccountBackend backend = ctx.values.account_backend;
  const std::string home = ctx.request.text(Field::homedir);
  const common::AdminSettings* layer = &ctx.settings;
  // The callback holds the backend and home folder by value but the settings by pointer, so
  // ctx.settings must outlive the returned record.
  s.get_user_home = [backend, home, layer](std::string_view user, std::string_view domain, std::string& out) {
    out.clear();
    if (backend == AccountBackend::kSystem) {
      platform::AccountInfo info;
      if (platform::UserGetInfo(user, &info) != platform::kNerrSuccess) return common::kAccountNotFound;
      out = info.home;
    } else if (backend == AccountBackend::kLdap) {
      common::LdapAccount account;
      if (common::ReadLDAPUser(common::ReadLdapAdminSettings(*layer), domain, user, account) != 1)
        return common::kAccountNotFound;
      // Only the home folder is wanted here, so the password that came with the directory entry is
      // wiped at once.
      common::WipeSecret(account.password);
      out = account.home;
    } else {
      // No lookup happens for the remaining backend: the posted home folder is used and the
      // account counts as found, even when that text is empty.
      out = home;
    }
    return common::kAccountFound;
  };
  return s;
}

bool AccountMailboxFolder(const CgiContext& ctx, std::string_view account, std::string& folder) {
  // Cleared before the checks, so a refusal cannot leave a caller with the folder of an earlier
  // account.
  folder.clear();
  const std::string domain = RequestDomain(ctx.request);
  if (account.empty() || !platform::IsSafeName(account)) return false;
  // An empty domain passes this test and is left to the folder builder; a given one must be both
  // well formed and local.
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

// Overwrites the request's mailbox fields, so a caller that still needs the posted values must
// save them first. Once the folder is named the result is true, even if it holds none of the
// files.
bool ReadMailboxFiles(CgiContext& ctx, std::string* password) {
  Request& r = ctx.request;
  if (password) password->clear();
  // The defaults are set before the folder is looked up, so a false return leaves no posted value
  // looking like a stored one.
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
  // The names are tried in their configured order and the first file that yields a password wins.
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
  // The local copy is wiped here; a caller that asked for the password holds its own copy and has
  // to wipe that itself.
  common::WipeSecret(stored);

  r.SetText(Field::boxsize, std::to_string(common::GetMailBoxLimit(folder)));
  // The marker switches a service off, so 1 in this field means POP3 is disabled; the IMAP4 field
  // works the same way.
  r.SetNumber(Field::usedpop3, common::HasMailboxMarker(folder, common::kOffPop3Name) ? 1 : 0);
  r.SetNumber(Field::usedimap4, common::HasMailboxMarker(folder, common::kOffImap4Name) ? 1 : 0);
  common::SharedFolderFile shared;
  if (common::ReadSharedFolderFile(folder, shared)) {
    r.SetText(Field::sharedfolder, shared.folder);
    r.SetNumber(Field::sharedwrite, shared.writable ? 1 : 0);
  }
  return true;
}

bool WriteMailboxFiles(CgiContext& ctx, std::string_view password, bool all_files) {
  const Request& r = ctx.request;
  std::uint64_t limit = 0;
  // These checks come before any folder is made or file touched, so refused input changes nothing.
  // With all_files false the two fields are not looked at and limit stays 0.
  if (all_files &&
      (!common::ParseMailBoxLimit(r.text(Field::boxsize), limit) ||
       (!r.text(Field::sharedfolder).empty() && !common::IsSharedFolderName(r.text(Field::sharedfolder))))) {
    return false;
  }
  std::string folder;
  if (!RequestMailboxFolder(ctx, folder)) {
    // An account without a mailbox folder (no home folder for a %HOME%
    // pattern) keeps nothing: that fails only when the form asks for a file.
    const bool asks = r.on(Field::auth) ||
                      (all_files && (limit != 0 || r.on(Field::usedpop3) || r.on(Field::usedimap4) ||
                                     r.on(Field::sharedwrite) || !r.text(Field::sharedfolder).empty()));
    const std::string& id = r.text(Field::id);
    // With every switch off, limit 0 and no shared folder, a plain id succeeds here with nothing
    // written; an empty id still fails.
    return !asks && !id.empty() && platform::IsSafeName(id);
  }
  MakeFolder(folder);

  // A mailbox password file needs a password: an empty line would read
  // back as no password at all.
  bool ok = r.on(Field::auth) ? common::WriteMailboxPasswords(folder, PasswordFileNames(ctx), password)
                              : common::RemoveMailboxPasswords(folder, PasswordFileNames(ctx));
  // A password change ends here, leaving the limit, the markers and the shared folder file alone.
  if (!all_files) return ok;
  // The call stands left of "&& ok" so that each file is still attempted after an earlier failure;
  // swapping the operands would skip the rest.
  ok = common::WriteMailBoxLimit(folder, limit) && ok;
  ok = common::SetMailboxMarker(folder, common::kOffPop3Name, r.on(Field::usedpop3)) && ok;
  ok = common::SetMailboxMarker(folder, common::kOffImap4Name, r.on(Field::usedimap4)) && ok;
  return common::WriteSharedFolderFile(folder, {r.text(Field::sharedfolder), r.on(Field::sharedwrite)}) && ok;
}

bool DeleteMailboxFolder(const std::string& folder) {
  return common::DeleteMailboxFolder(folder, common::MailboxDeletion::kWhole);
}

bool CheckNewAccountInput(CgiContext& ctx) {
  const Request& r = ctx.request;
  ctx.results.error.clear();
  const std::string& id = r.text(Field::id);
  // An empty id contains none of these characters and falls through to the next test, which has
  // its own message.
  if (id.find_first_of("@\"/\\[];:|=,+*?<>") != std::string::npos) {
    ctx.results.error = "アカウントに使用禁止のキャラクタを指定しています。";
    return false;
  }
  if (id.empty()) {
    ctx.results.error = "登録したいメールアカウントを記入してください。";
    return false;
  }
  // Only the own account database insists on a domain; the other backends accept an empty one.
  if (RequestDomain(r).empty() && ctx.values.account_backend == AccountBackend::kAccountDb) {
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
  common::UseTimeWeek week;
  // A file that cannot be read is not a failure: the fields stay cleared and the form shows no
  // limitation.
  if (!common::ReadUseTimeWeek(MailboxEntry(folder, kUseTimeName), week)) return true;
  for (std::size_t d = 0; d < 7; ++d) {
    r.SetNumber(kDayFlags[d], week[d].enabled ? 1 : 0);
    r.SetText(kDayFrom[d], week[d].start);
    r.SetText(kDayTo[d], week[d].end);
  }
  return true;
}

bool WriteUseTime(CgiContext& ctx) {
  const Request& r = ctx.request;
  common::UseTimeWeek week;
  bool any = false;
  for (std::size_t d = 0; d < 7; ++d) {
    // Times are taken for days that are switched off too, so they are kept as long as at least one
    // other day is on.
    week[d] = {r.on(kDayFlags[d]), r.text(kDayFrom[d]), r.text(kDayTo[d])};
    any = any || week[d].enabled;
  }
  std::string folder;
  if (!RequestMailboxFolder(ctx, folder)) return false;
  MakeFolder(folder);
  // No day chosen: no limitation, and no file.
  return common::WriteUseTimeFile(MailboxEntry(folder, kUseTimeName), any ? &week : nullptr);
}

}  // namespace orvel::usercgi
