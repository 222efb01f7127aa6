// Changes of the machine's own accounts and groups for the administration
// programs: adding, changing, renaming and deleting accounts, setting and
// checking their passwords, group membership, and the groups themselves.
//
// Every change runs one of the system's account tools (useradd, usermod,
// userdel, chpasswd, groupadd, groupmod, groupdel, gpasswd) with an argument
// vector, never a shell; passwords reach chpasswd on standard input, never
// on a command line. Names are checked here before they reach a tool
// (IsPortableAccountName), so no name can become an option or a path.
//
// A program that is not root (the web manager) cannot run these tools. It
// reaches every change, and password checks, through the account helper: a
// small setuid-root program of ours (orvlsysacct) that only members of its
// group may run, which checks each request itself and acts only on members
// of the mail group (tools/account_helper.h). SystemAccounts chooses the way:
// the tools directly when the process is root, the helper otherwise.
//
// Look-ups (does an account exist, its home, its groups, a group's members)
// need no rights and use platform/accounts/account_lookup.h directly.
//
// Results are numbered like the account services' status codes that the
// callers were written against (account_lookup.h has the look-up codes).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accounts/account_lookup.h"

namespace orvel::platform {

inline constexpr int kErrorInvalidParameter = 87;  // a name or text that cannot be used
inline constexpr int kErrorMemberInAlias = 1378;   // already a member (callers count it as success)
inline constexpr int kNerrGroupNotFound = 2220;
inline constexpr int kNerrGroupExists = 2223;
inline constexpr int kNerrUserExists = 2224;
inline constexpr int kNerrPasswordTooShort = 2245;  // refused by the password rules
inline constexpr int kNerrInternalError = 2140;     // a tool failed for another reason

// Account and group names that may be created or changed: 1 to 32 bytes of
// letters, digits, ".", "_" and "-", not beginning with "-" or ".", not
// made of digits alone. ("../x", "-x" and "a b" are refused.)
bool IsPortableAccountName(std::string_view name);

// One change, as the layer hands it to the tools or to the helper.
struct AccountChange {
  enum class Kind {
    kAddUser,        // account, password, full_name, home, groups, add_existing
    kUpdateUser,     // account, new_name, password, full_name, home (each optional)
    kDeleteUser,     // account
    kCheckPassword,  // account, password, mail_group
    kJoinGroup,      // account, group
    kLeaveGroup,     // account, group
    kAddGroup,       // group
    kRenameGroup,    // group, new_name
    kDeleteGroup,    // group
  };
  Kind kind = Kind::kAddUser;
  std::string account;
  std::string group;
  std::optional<std::string> new_name;
  std::optional<std::string> password;
  std::optional<std::string> full_name;
  std::optional<std::string> home;
  std::vector<std::string> groups;
  // kAddUser of an account that exists: still join the groups, and return
  // kNerrUserExists (the account manager's form); otherwise stop there.
  bool add_existing = false;
  // kCheckPassword: only members of this group may log on.
  std::string mail_group;
};

// Carries out a change with the system's tools; the process must be root.
// Order of kUpdateUser: rename (an error ends it), password (a refusal by the
// password rules ends it, another error is remembered), home, full name.
// kAddUser creates the account (no home folder is made, no login shell),
// sets its password (a refused password removes the new account again and
// returns kNerrPasswordTooShort) and joins the listed groups that exist.
// kCheckPassword logs on through PAM (mail-group members only).
int ApplyAccountChange(const AccountChange& change);

// The helper's command line for a change, without the program (argv[1..]);
// the password is not in it: it goes to the helper's standard input.
std::vector<std::string> AccountChangeArguments(const AccountChange& change);
// Reads a helper command line back (argv[1..]). False when it is not one.
bool ParseAccountChangeArguments(const std::vector<std::string>& args, AccountChange& change);

// The way to the tools.
class SystemAccounts {
 public:
  // Root: the tools; anyone else: the helper program at `helper` (default:
  // "orvlsysacct" in the folder of the running program).
  SystemAccounts();
  explicit SystemAccounts(std::string helper);

  // One change; the status code. Through the helper, a refused request is
  // kErrorAccessDenied and a helper that cannot be run kErrorAccessDenied.
  [[nodiscard]] int Apply(const AccountChange& change) const;

  // The operations the administration programs call.
  [[nodiscard]] int AddUser(std::string_view account, std::string_view password, std::string_view full_name,
                            std::string_view home, const std::vector<std::string>& groups,
                            bool add_existing) const;
  [[nodiscard]] int UpdateUser(std::string_view account, const std::optional<std::string>& new_name,
                               const std::optional<std::string>& password,
                               const std::optional<std::string>& full_name,
                               const std::optional<std::string>& home) const;
  [[nodiscard]] int SetPassword(std::string_view account, std::string_view password) const;
  // Not nodiscard: a test cleans its accounts up as a best effort.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  int DeleteUser(std::string_view account) const;
  // 0 when the password logs the account on (mail-group members only).
  [[nodiscard]] int CheckPassword(std::string_view account, std::string_view password,
                                  std::string_view mail_group) const;
  // 0 when the account is a member afterwards (also when it was one).
  // Not nodiscard: the account manager adds accounts to groups, renames and
  // deletes the groups of its domains as a best effort.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  int AddToGroup(std::string_view account, std::string_view group) const;
  [[nodiscard]] int RemoveFromGroup(std::string_view account, std::string_view group) const;
  [[nodiscard]] int AddGroup(std::string_view group) const;
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  int RenameGroup(std::string_view group, std::string_view new_name) const;
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  int DeleteGroup(std::string_view group) const;

 private:
  bool direct_;
  std::string helper_;
};

// Look-ups in the account services' terms (no rights needed).
// 0 when the account exists, else kNerrUserNotFound (or a database error).
int SystemUserExists(std::string_view account);
// 0 when the group exists, else kErrorNoSuchAlias.
int SystemGroupExists(std::string_view group);
// The number of members of a group; 0 when it cannot be read.
int CountGroupMembers(std::string_view group);
// A number setting of /etc/login.defs (UID_MIN, GID_MIN ...), or `fallback`.
long LoginDefsNumber(std::string_view name, long fallback);
// True when `group` is a mail domain's own group that the administration
// programs may rename or delete: it exists, its name holds a ".", its id is
// an ordinary one (at least GID_MIN) and it is not the mail group. A domain
// named like a system group ("root", "adm") never touches that group.
bool IsDomainGroup(std::string_view group, std::string_view mail_group);

}  // namespace orvel::platform
