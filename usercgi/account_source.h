// The web manager's accounts in the run's account source: the own account
// database (common/account_db_writer), the machine's accounts (through
// platform/accounts, the account helper when not root) or the directory
// (common/ldap_admin). The modes and the user import and export call these;
// none of them writes an account anywhere else.
//
// Names are checked before they reach a file, a command or a filter: the
// account and a new name must pass the account-name rule and be one plain
// name; the domain (group up to its first ",", and domname) must be one of
// the local domains; with machine accounts every further entry of the group
// list must be a local domain or the mail group.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "usercgi/cgi_context.h"

namespace orvel::usercgi {

enum class AccountOutcome {
  kOk,
  kNotFound,  // no such account
  kExists,    // the account (or the new name) exists already
  kLimit,     // the domain's account limit is reached
  kListName,  // the name is a mailing list's
  kRefused,   // a name or value that cannot be used
  kFailed,    // the source could not be changed or asked
};

struct AccountValues {
  std::string account;
  std::string password;  // plain; empty for machine accounts (not readable)
  std::string full_name;
  std::string home;
};

// True when `name` may name an account of the run's source.
bool IsUsableAccountName(const CgiContext& ctx, std::string_view name);
// True when the request's group (and domname, when given) names local
// domains as described above. An empty domain passes.
bool RequestDomainsUsable(const CgiContext& ctx);

// The account's values; the password is the stored one (plain), which
// callers never put into a field a page shows.
AccountOutcome LoadAccount(const CgiContext& ctx, std::string_view account, AccountValues& out);
AccountOutcome FindAccount(const CgiContext& ctx, std::string_view account);

// Adds an account of the request's domain (with machine accounts: into the
// groups of the group field). Refuses a mailing list's name and, except
// for the directory, an account over the domain's limit.
AccountOutcome AddAccount(const CgiContext& ctx, const AccountValues& values);

// Gives `account` the name `new_name` (empty: keeps it) and the full name
// and home folder; the password when given. A new name that another
// account has already is refused (kExists) before anything changes.
AccountOutcome UpdateAccount(const CgiContext& ctx, std::string_view account, std::string_view new_name,
                             std::string_view full_name, std::string_view home,
                             const std::optional<std::string>& password);

AccountOutcome SetAccountPassword(const CgiContext& ctx, std::string_view account, std::string_view password);
AccountOutcome DeleteAccount(const CgiContext& ctx, std::string_view account);

// The accounts of `domain` in the order the source gives them.
void ForEachAccount(const CgiContext& ctx, std::string_view domain,
                    const std::function<void(const std::string&)>& visit);

// ListUsers: the accounts of the request's domname as plain lines, or as
// OPTION lines with the one equal to id (any case) SELECTED. On the command
// line the own account database's plain lines carry each record's columns,
// tab-separated, the password column empty.
void ListUsers(CgiContext& ctx, bool selection);

}  // namespace orvel::usercgi
