/*
 * Looks up, adds, changes, deletes and lists accounts in one of three sources: machine accounts, a
 * directory, or the account database, which is the default branch of the switches. Names are
 * checked first, then the code switches on ctx.values.account_backend, and the FromDb, FromLdap
 * and FromSystem helpers turn each source's own codes into one AccountOutcome. LoadAccount is the
 * shared look-up; FindAccount wraps it as an existence test, which UpdateAccount and DeleteAccount
 * need to pass before they write. The group list and the mail group are read from the request in
 * ctx, so it must be filled before a call.
 */
#include "usercgi/account_source.h"
#include "admin/setting_catalogue.h"

#include "common/accounts/account_db_writer.h"
#include "common/accounts/account_name_rule.h"
#include "common/accounts/accounts.h"
#include "common/accounts/domain_store.h"
#include "common/accounts/ldap_admin.h"
#include "common/accounts/secret_text.h"
#include "common/lists/list_store.h"
#include "common/settings/admin_settings.h"
#include "platform/accounts/account_admin.h"
#include "platform/files/safe_name.h"
#include "platform/text/ascii_case.h"
#include "usercgi/mailbox_files.h"

namespace orvel::usercgi {
namespace {

// Splits the group field at its commas, keeps the order and drops empty entries: "a.com,,mail,"
// gives "a.com" and "mail". The order matters because RequestDomainsUsable treats the first entry
// differently from the later ones.
std::vector<std::string> GroupList(const Request& r) {
  std::vector<std::string> groups;
  std::string_view rest = r.text(Field::group);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view one = rest.substr(0, comma);
    if (!one.empty()) groups.emplace_back(one);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return groups;
}

bool IsLocalDomain(const CgiContext& ctx, std::string_view domain) {
  // The syntax test comes first, so a malformed name does not reach the domain store.
  return common::IsUsableDomainName(domain) && common::DomainStore(ctx.settings).IsLocalDomainName(domain);
}

AccountOutcome FromDb(common::AccountDbStatus status) {
  switch (status) {
    case common::AccountDbStatus::kOk:
      return AccountOutcome::kOk;
    case common::AccountDbStatus::kNotFound:
      return AccountOutcome::kNotFound;
    case common::AccountDbStatus::kExists:
      return AccountOutcome::kExists;
    case common::AccountDbStatus::kRefusedField:
    case common::AccountDbStatus::kEmptyPassword:
    case common::AccountDbStatus::kTooLong:
      return AccountOutcome::kRefused;
    // A file error takes the return below the switch, so a status that no case names also ends as
    // kFailed and not as success.
    case common::AccountDbStatus::kFileError:
      break;
  }
  return AccountOutcome::kFailed;
}

// Fits calls that answer 0 on success. ReadLDAPUser answers 0 for a missing account, so
// LoadAccount deals with 0 and 1 itself before it passes a code here.
AccountOutcome FromLdap(int rc) {
  if (rc == 0) return AccountOutcome::kOk;
  if (rc == common::kLdapAdminRefusedName) return AccountOutcome::kRefused;
  return AccountOutcome::kFailed;
}

// A code without an outcome of its own becomes kFailed, so an unexpected system error cannot pass
// for success or for a missing account.
AccountOutcome FromSystem(int rc) {
  if (rc == 0) return AccountOutcome::kOk;
  if (rc == platform::kNerrUserExists) return AccountOutcome::kExists;
  if (rc == platform::kNerrUserNotFound) return AccountOutcome::kNotFound;
  if (rc == platform::kErrorInvalidParameter) return AccountOutcome::kRefused;
  return AccountOutcome::kFailed;
}

// A value the source is to set; an empty one is left as stored (neither the
// system's tools nor the directory take an empty value).
std::optional<std::string> Given(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

// The list store gets the group field unsplit, commas included, not the entries GroupList makes.
bool IsListName(const CgiContext& ctx, std::string_view account) {
  return common::ListStore(ctx.settings).IsListName(account, ctx.request.text(Field::group));
}

}  // namespace

bool IsUsableAccountName(const CgiContext& ctx, std::string_view name) {
  const std::uint32_t dot_rule = admin::Read(ctx.settings, admin::setting::kDotRule);
  // Only the answer 1 means a valid name, so the result must not be tested as a plain true or
  // false.
  if (!platform::IsSafeName(name) || common::IsValidAccountName(name, dot_rule) != 1) return false;
  // Machine accounts must pass the portable-name test as well; the other two sources skip it.
  return ctx.values.account_backend != AccountBackend::kSystem || platform::IsPortableAccountName(name);
}

bool RequestDomainsUsable(const CgiContext& ctx) {
  const Request& r = ctx.request;
  const std::string& domname = r.text(Field::domname);
  if (!domname.empty() && !IsLocalDomain(ctx, domname)) return false;
  const std::vector<std::string> groups = GroupList(r);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (IsLocalDomain(ctx, groups[i])) continue;
    // Machine accounts also join the mail group, which the form appends.
    const bool mail_group = ctx.values.account_backend != AccountBackend::kAccountDb && i > 0 &&
                            platform::EqualNoCase(groups[i], r.text(Field::mailgroup));
    if (!mail_group) return false;
  }
  return true;
}

AccountOutcome LoadAccount(const CgiContext& ctx, std::string_view account, AccountValues& out) {
  // Cleared before the first check, and filled again only just before kOk, so a caller never sees
  // values left from an earlier account.
  out = AccountValues{};
  if (!IsUsableAccountName(ctx, account)) return AccountOutcome::kRefused;
  switch (ctx.values.account_backend) {
    case AccountBackend::kSystem: {
      platform::AccountInfo info;
      if (platform::UserGetInfo(account, &info) != platform::kNerrSuccess) return AccountOutcome::kNotFound;
      // A machine account outside the mail group is reported as missing. Callers that look an
      // account up first are thereby kept away from the machine's other accounts.
      if (!platform::IsUserInGroup(info.name, ctx.request.text(Field::mailgroup)))
        return AccountOutcome::kNotFound;
      // The name is taken from the system's answer, not from the caller's spelling. The password
      // stays empty.
      out.account = info.name;
      out.full_name = info.full_name;
      out.home = info.home;
      return AccountOutcome::kOk;
    }
    case AccountBackend::kLdap: {
      common::LdapAccount entry;
      const int rc = common::ReadLDAPUser(common::ReadLdapAdminSettings(ctx.settings),
                                          RequestDomain(ctx.request), account, entry);
      // Here 1 means found and 0 not found; other codes are errors. The 0 must be caught before
      // FromLdap, which would turn it into kOk.
      if (rc == 0) return AccountOutcome::kNotFound;
      if (rc != 1) return FromLdap(rc);
      out.account = entry.account;
      out.full_name = entry.full_name;
      out.home = entry.home;
      // The directory's password is not handed on: out.password stays empty and the local copy is
      // wiped.
      common::WipeSecret(entry.password);
      return AccountOutcome::kOk;
    }
    default: {
      if (ctx.values.account_db.empty()) return AccountOutcome::kNotFound;
      common::AccountRecord record;
      if (common::FindAccountRecord(ctx.values.account_db, account, record) != 1)
        return AccountOutcome::kNotFound;
      out.account = record.account;
      // This is the one source whose password reaches the caller, who then has to wipe it, as
      // FindAccount and SetAccountPassword do.
      out.password = std::move(record.password);
      out.full_name = record.full_name;
      out.home = record.home;
      return AccountOutcome::kOk;
    }
  }
}

// Tests existence through LoadAccount and wipes the password that came with the values, whatever
// the outcome.
AccountOutcome FindAccount(const CgiContext& ctx, std::string_view account) {
  AccountValues values;
  const AccountOutcome outcome = LoadAccount(ctx, account, values);
  common::WipeSecret(values.password);
  return outcome;
}

AccountOutcome AddAccount(const CgiContext& ctx, const AccountValues& values) {
  const Request& r = ctx.request;
  if (!IsUsableAccountName(ctx, values.account) || !RequestDomainsUsable(ctx))
    return AccountOutcome::kRefused;
  const std::uint32_t limit = ctx.values.account_limit;
  switch (ctx.values.account_backend) {
    case AccountBackend::kSystem: {
      const std::vector<std::string> groups = GroupList(r);
      for (const std::string& group : groups) {
        // The limit is compared with the members already there: with a limit of 3, a group of 2
        // takes the new account and a group of 3 gives kLimit. Every group is tested before
        // AddUser runs, so a full one stops the addition before anything is created.
        if (limit > 0 && static_cast<std::uint32_t>(platform::CountGroupMembers(group)) >= limit)
          return AccountOutcome::kLimit;
      }
      if (IsListName(ctx, values.account)) return AccountOutcome::kListName;
      return FromSystem(platform::SystemAccounts().AddUser(values.account, values.password, values.full_name,
                                                           values.home, groups, false));
    }
    case AccountBackend::kLdap: {
      const common::LdapAdminSettings s = common::ReadLdapAdminSettings(ctx.settings);
      const std::string domain = RequestDomain(r);
      // The look-up has to come first because SetLDAPUserList also serves changes to existing
      // entries. Only a definite "missing" lets the addition go on; other codes are passed back
      // through FromLdap.
      const int found = common::FindLDAPAccount(s, domain, values.account);
      if (found == common::kLdapAccountExists) return AccountOutcome::kExists;
      if (found != common::kLdapAccountMissing) return FromLdap(found);
      // The account name is given twice, as the present and the new name, so this is no rename.
      // UpdateAccount passes a different second name to rename.
      return FromLdap(common::SetLDAPUserList(s, domain, values.account, values.account, values.password,
                                              Given(values.full_name), Given(values.home)));
    }
    default: {
      if (IsListName(ctx, values.account)) return AccountOutcome::kListName;
      const std::string domain = RequestDomain(r);
      // A record needs a domain for its group column and a file to go into, so the addition is
      // refused when either is empty.
      if (domain.empty() || ctx.values.account_db.empty()) return AccountOutcome::kRefused;
      if (limit > 0 &&
          static_cast<std::uint32_t>(common::CountAccountRecords(ctx.values.account_db)) >= limit)
        return AccountOutcome::kLimit;
      common::AccountRecord record{values.account, values.password, values.full_name, domain, values.home};
      const AccountOutcome outcome = FromDb(
          common::AppendAccountRecord(ctx.values.account_db, record, ctx.values.secure_account_db != 0));
      // Only the record's copy is wiped. The caller's values are const here and remain the
      // caller's to clear.
      common::WipeSecret(record.password);
      return outcome;
    }
  }
}

AccountOutcome UpdateAccount(const CgiContext& ctx, std::string_view account, std::string_view new_name,
                             std::string_view full_name, std::string_view home,
                             const std::optional<std::string>& password) {
  const std::string target(new_name.empty() ? account : new_name);
  if (!IsUsableAccountName(ctx, account) || !IsUsableAccountName(ctx, target) || !RequestDomainsUsable(ctx)) {
    return AccountOutcome::kRefused;
  }
  // A change of case alone, such as "Bob" to "bob", is no rename. Otherwise the search for the new
  // name would find the account itself and answer kExists.
  const bool renames = !platform::EqualNoCase(account, target);
  // Only a clear kNotFound frees the new name. A look-up that fails for another reason also ends
  // in kExists, before anything is written.
  if (renames && FindAccount(ctx, target) != AccountOutcome::kNotFound) return AccountOutcome::kExists;
  if (FindAccount(ctx, account) != AccountOutcome::kOk) return AccountOutcome::kNotFound;
  switch (ctx.values.account_backend) {
    case AccountBackend::kSystem:
      // The new name is passed only for a real rename, and an empty full name or home folder
      // becomes nullopt through Given.
      return FromSystem(platform::SystemAccounts().UpdateUser(
          account, renames ? std::optional<std::string>(target) : std::nullopt, password, Given(full_name),
          Given(home)));
    case AccountBackend::kLdap:
      return FromLdap(common::SetLDAPUserList(common::ReadLdapAdminSettings(ctx.settings),
                                              RequestDomain(ctx.request), account, target, password,
                                              Given(full_name), Given(home)));
    default: {
      // The record has plain strings where the other sources take optional values, so a password
      // that was not given goes in as an empty one, and full name and home folder go in as
      // received, without Given.
      common::AccountRecord values{target, password.value_or(""), std::string(full_name),
                                   RequestDomain(ctx.request), std::string(home)};
      // `account` picks the record to rewrite, while the record itself carries the target name;
      // the two differ on a rename.
      const AccountOutcome outcome = FromDb(common::WriteAccountRecord(ctx.values.account_db, account, values,
                                                                       ctx.values.secure_account_db != 0));
      common::WipeSecret(values.password);
      return outcome;
    }
  }
}

AccountOutcome SetAccountPassword(const CgiContext& ctx, std::string_view account,
                                  std::string_view password) {
  if (password.empty()) return AccountOutcome::kRefused;
  if (!IsUsableAccountName(ctx, account)) return AccountOutcome::kRefused;
  switch (ctx.values.account_backend) {
    case AccountBackend::kSystem:
      // The look-up also requires membership of the mail group, so the password of a machine
      // account outside it cannot be set from here.
      if (FindAccount(ctx, account) != AccountOutcome::kOk) return AccountOutcome::kNotFound;
      return FromSystem(platform::SystemAccounts().SetPassword(account, password));
    case AccountBackend::kLdap:
      return FromLdap(common::SetLDAPUserList(common::ReadLdapAdminSettings(ctx.settings),
                                              RequestDomain(ctx.request), account, account,
                                              std::string(password), std::nullopt, std::nullopt));
    default: {
      AccountValues current;
      // The record is written with full name and home folder, so both are loaded first and put
      // back unchanged beside the new password.
      const AccountOutcome found = LoadAccount(ctx, account, current);
      // The old password is not needed. Wiping it before the outcome is tested covers the early
      // return too.
      common::WipeSecret(current.password);
      if (found != AccountOutcome::kOk) return found;
      common::AccountRecord values{"", std::string(password), current.full_name, RequestDomain(ctx.request),
                                   current.home};
      const AccountOutcome outcome = FromDb(common::WriteAccountRecord(ctx.values.account_db, account, values,
                                                                       ctx.values.secure_account_db != 0));
      common::WipeSecret(values.password);
      return outcome;
    }
  }
}

AccountOutcome DeleteAccount(const CgiContext& ctx, std::string_view account) {
  if (!IsUsableAccountName(ctx, account)) return AccountOutcome::kRefused;
  // For machine accounts this look-up is what keeps DeleteUser from an account outside the mail
  // group.
  const AccountOutcome found = FindAccount(ctx, account);
  if (found != AccountOutcome::kOk) return found;
  switch (ctx.values.account_backend) {
    case AccountBackend::kSystem:
      return FromSystem(platform::SystemAccounts().DeleteUser(account));
    case AccountBackend::kLdap:
      return FromLdap(common::DeleteLDAPUser(common::ReadLdapAdminSettings(ctx.settings),
                                             RequestDomain(ctx.request), account));
    default:
      return FromDb(common::DeleteAccountRecord(ctx.values.account_db, account));
  }
}

// What an empty domain means depends on the source: machine accounts give the whole mail group,
// the account database gives nothing, and the directory call receives the empty domain as it is. A
// domain that is given must be local, or nothing is visited.
void ForEachAccount(const CgiContext& ctx, std::string_view domain,
                    const std::function<void(const std::string&)>& visit) {
  if (!domain.empty() && !IsLocalDomain(ctx, domain)) return;
  switch (ctx.values.account_backend) {
    case AccountBackend::kSystem: {
      std::vector<std::string> members;
      const std::string& mail_group = ctx.request.text(Field::mailgroup);
      if (platform::LocalGroupGetMembers(mail_group, &members) != platform::kNerrSuccess) return;
      common::AccountSettings s;
      s.mail_group = mail_group;
      s.ad_retry_time = 1;
      for (const std::string& member : members) {
        // Members come from the mail group, and a given domain narrows them to those also in its
        // group; only the answer 1 counts as a member.
        if (domain.empty() || common::IsUserInDomainGroup(s, domain, member) == 1) visit(member);
      }
      break;
    }
    case AccountBackend::kLdap:
      common::ListLDAPAccounts(common::ReadLdapAdminSettings(ctx.settings), domain, visit);
      break;
    default: {
      if (domain.empty()) return;
      // The file follows from `domain`, not from values.account_db, which belongs to the request's
      // group and may be another domain's.
      const std::filesystem::path file = common::AccountDbPath(ctx.values.account_folder, domain);
      if (file.empty()) return;
      common::ForEachAccountRecord(file, [&](const common::AccountRecord& record) {
        visit(record.account);
        return true;
      });
      break;
    }
  }
}

void ListUsers(CgiContext& ctx, bool selection) {
  const std::string& domain = ctx.request.text(Field::domname);
  if (!selection && ctx.out.command_line() && ctx.values.account_backend == AccountBackend::kAccountDb) {
    // The command line shows each record's columns in their order, the
    // password column left empty.
    if (domain.empty() || !IsLocalDomain(ctx, domain)) return;
    const std::filesystem::path file = common::AccountDbPath(ctx.values.account_folder, domain);
    if (file.empty()) return;
    common::ForEachAccountRecord(file, [&](const common::AccountRecord& record) {
      // The two tabs in a row keep the place of the password: "bob", nothing, full name, group,
      // home folder. Dropping one would shift the later columns.
      ctx.out.Raw(record.account + "\t\t" + ctx.out.StoredText(record.full_name) + "\t" + record.group +
                  "\t" + ctx.out.StoredText(record.home) + "\n");
      return true;
    });
    return;
  }
  const std::string& selected = ctx.request.text(Field::id);
  ForEachAccount(ctx, domain, [&](const std::string& account) {
    if (!selection) {
      // Names are escaped for a page but written as they are on the command line, where no browser
      // reads them.
      ctx.out.Raw(ctx.out.command_line() ? account + "\n" : HtmlEscape(account) + "\n");
    } else {
      // With an empty id no line is marked; id "BOB" marks the account "bob".
      ctx.out.Raw(OptionLine(account, !selected.empty() && platform::EqualNoCase(account, selected)));
    }
  });
}

}  // namespace orvel::usercgi
