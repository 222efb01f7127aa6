// Administration of directory accounts (the LDAP account source): testing a
// password by a bind, reading and finding an account, adding or updating
// one (the password in the "{MD5}" form), renaming and deleting it, and its
// membership of the mail group. Built on the connection code of
// common/accounts/ldap_access.h; every operation opens, binds and closes its own
// connection.
//
// Rules that hold for every operation:
// - One base DN per mail domain (the domain's BDN value, else
//   LDAPSchemaDC) is used to bind, read, create, rename and delete an
//   account: an account's DN is "<LDAPSchemaRDN>=<account>,<domain base>".
// - Account names must pass the account-name rule (common/accounts/account_name_rule.h),
//   so "*", "=", "," and the like never reach a DN or a filter; values are
//   escaped besides (RFC 4514 in DNs, RFC 4515 in filters).
// - No connection is a failure of its own (kLdapAdminNoConnection), never an
//   answer such as "exists".
// - Entries of POSIX accounts get a uidNumber from the configured range
//   (LDAPPosixIdFirst..LDAPPosixIdLast: one more than the highest number in
//   use there), the gidNumber of the mail group's entry (else the uid
//   number) and the login shell /usr/sbin/nologin: never id 0 and a shell.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/accounts/ldap_access.h"

namespace orvel::common {

class AdminSettings;

inline constexpr int kLdapAdminNoConnection = -1;
inline constexpr int kLdapAdminRefusedName = -2;
// FindLDAPAccount answers.
inline constexpr int kLdapAccountExists = 0;
inline constexpr int kLdapAccountMissing = -3;

struct LdapAdminSettings {
  LdapQuery server;                        // Membership ("localhost" when empty), LDAPPort
  LdapConfig config;                       // LDAPAdminID/PW, LDAPSchemaRDN, DC, Filter, ID, Home, Member
  std::string schema_pw;                   // LDAPSchemaPW
  std::string schema_name;                 // LDAPSchemaName
  std::string object_classes = "user";     // LDAPSchemaObjectClass (up to five, blank-separated)
  std::string schema_account_ctl;          // LDAPSchemaAccountCTL
  std::uint32_t account_ctl_code = 66080;  // LDAPAccountCTLCode
  std::string mail_group = "ZEBUsers";     // MailGroup
  // The naming attribute of the mail group's entry "<attr>=<MailGroup>,
  // <LDAPSchemaDC>": the web manager takes LDAPSchemaRDN, the account
  // manager "cn".
  std::string group_rdn;
  std::uint32_t posix_id_first = 10000;  // LDAPPosixIdFirst
  std::uint32_t posix_id_last = 59999;   // LDAPPosixIdLast
  std::uint32_t dot_rule = 0;            // DotRule of "SOFTWARE\ORVEL\ZEB\Secur"

  // True when the object classes name the POSIX account class.
  [[nodiscard]] bool PosixMode() const;
};

// The settings as stored. Administration programs give up on an unreachable
// server at once (one bind, no pauses).
LdapAdminSettings ReadLdapAdminSettings(const AdminSettings& layer);

// The DN of an account of a domain ("" when the name is refused).
std::string LdapAccountDn(const LdapAdminSettings& s, std::string_view domain, std::string_view account);

// TestLDAPBind: 1 when a bind as the account's DN with the password works,
// else 0. An empty password gives 0 without contacting the server.
int TestLDAPBind(const LdapAdminSettings& s, std::string_view domain, std::string_view account,
                 std::string_view password);

// SearchLDAPValues: searches `base` and its subtree with `filter` as the
// administrator; the last value of the attribute `wanted` (any attribute
// when empty) goes to `output`. 0, an LDAP error code, or
// kLdapAdminNoConnection.
int SearchLDAPValues(const LdapAdminSettings& s, const std::string& base, const std::string& filter,
                     std::string_view wanted, std::string& output);

struct LdapAccount {
  std::string account;
  std::string password;  // the stored password attribute's value
  std::string full_name;
  std::string home;
};

// ReadLDAPUser: 1 with the entry of the account, 0 when there is none,
// kLdapAdminNoConnection, or kLdapAdminRefusedName.
int ReadLDAPUser(const LdapAdminSettings& s, std::string_view domain, std::string_view account,
                 LdapAccount& out);

// ListLDAPEntries: every entry that LDAPSchemaFilter finds below the
// domain's base, in the order of the answer, with the last values of
// LDAPSchemaID, LDAPSchemaName and LDAPSchemaHome (the password is not
// read); an entry without LDAPSchemaID comes with an empty account. 0, an
// LDAP error code, or kLdapAdminNoConnection.
int ListLDAPEntries(const LdapAdminSettings& s, std::string_view domain,
                    const std::function<void(const LdapAccount&)>& visit);

// GetLDAPUserList: the accounts (the last value of LDAPSchemaID of each
// entry found by LDAPSchemaFilter below the domain's base), in the order of
// the answer; entries without it are skipped. 0, an LDAP error code, or
// kLdapAdminNoConnection.
int ListLDAPAccounts(const LdapAdminSettings& s, std::string_view domain,
                     const std::function<void(const std::string&)>& visit);

// FindLDAPAccount: kLdapAccountExists, kLdapAccountMissing,
// kLdapAdminNoConnection or kLdapAdminRefusedName.
int FindLDAPAccount(const LdapAdminSettings& s, std::string_view domain, std::string_view account);

// SetLDAPUserList: adds the account's entry (or, when it exists, replaces
// the given attributes) or, when `new_account` differs without regard to
// case, renames the entry (new RDN "<LDAPSchemaRDN>=<new account>") and
// replaces the attributes at the new DN; then makes the entry's DN a member
// of the mail group (a rename moves the membership to the new DN). Absent
// values are left as stored. 0, an LDAP error code, kLdapAdminNoConnection
// or kLdapAdminRefusedName.
int SetLDAPUserList(const LdapAdminSettings& s, std::string_view domain, std::string_view account,
                    std::string_view new_account, const std::optional<std::string>& password,
                    const std::optional<std::string>& full_name, const std::optional<std::string>& home);

// DeleteLDAPUser: deletes the account's entry and its membership of the
// mail group. 0, an LDAP error code, kLdapAdminNoConnection or
// kLdapAdminRefusedName.
int DeleteLDAPUser(const LdapAdminSettings& s, std::string_view domain, std::string_view account);

}  // namespace orvel::common
