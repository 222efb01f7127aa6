// Look-ups in the receiver's account source: the own account database
// (confirms_user), the directory and the system's accounts (does a user
// exist, which groups, full name), and an account's home folder
// (GetUserHome). Results are numbered as the account services the callers
// were written against: 0 found, 2221 no such user, 5 access denied, -1 the
// directory could not be reached, other codes as the source gives them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/account_db.h"
#include "receiver/account_sources.h"

namespace orvel::receiver {

inline constexpr int kLookupFound = 0;
inline constexpr int kLookupAccessDenied = 5;
inline constexpr int kLookupUserNotFound = 2221;
inline constexpr int kLookupUnreachable = -1;

// The local addresses a domain is served on: its value under
// "SOFTWARE\ORVEL\ZEB\Domain\SmtpIP" (ReservedWords prefix for a reserved
// device name); empty for a domain that cannot name a value.
std::string DomainSmtpIP(std::string_view domain);

// True when a domain with this SmtpIP value is served on `local_address`:
// an empty value serves every address; otherwise the address must be one
// of the value's entries.
bool ServedOnAddress(std::string_view smtp_ip, std::string_view local_address);

// confirms_user: finds `user` in the account database of `domain`, or of
// each local domain in turn when `domain` is empty. A domain that is not
// served on `local_address` (when one is given) is passed over; a given
// domain then answers 2221 at once. 0 with the record filled (password
// unscrambled) and found = 1, else 2221.
int confirms_user(const AccountSources& src, std::string_view domain, std::string_view user,
                  std::string_view local_address, common::AccountRecord& record, int& found);

// Searches the directory for `user` of `domain` as the administrator
// (LDAPAdminID), with the domain's base DN and the configured user filter,
// trying again after LDAPRetryMSec while the search fails, up to
// ADRetryTime tries. With an attribute, its value goes to *value.
// 0 found, 2221 no entry, -1 no connection or every try failed.
int SearchDirectoryUser(const AccountSources& src, std::string_view user, std::string_view domain,
                        const std::string* attribute, std::string* value);

// The groups of a system account, trying again after ADRetryMSec while the
// account database cannot be read, up to ADRetryTime tries. 0, 2221, 5 or
// the last error.
int SystemUserGroups(const AccountSources& src, std::string_view user,
                     std::vector<std::string>& groups);

// The full name of a system account ("fn" cache, else the account's GECOS
// name, then cached); empty when none.
std::string SystemUserFullName(const AccountSources& src, std::string_view user);

// GetUserHome: the home folder of `user` (the domain is the address's, or
// the first local domain). 0 with the folder, 2221 no such user, -1 the
// directory cannot be reached, or another error of the source. An empty
// user name gives 0 and an empty folder.
int GetUserHome(const AccountSources& src, std::string_view user, std::string_view domain,
                std::string& home);

// The cache name of an account in the directory: "user@domain", or the user
// alone without a domain.
std::string DirectoryCacheAccount(std::string_view user, std::string_view domain);

}  // namespace orvel::receiver
