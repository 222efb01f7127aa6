// User confirmation of the mail readers (POP3 and IMAP4 servers): does an
// account exist in a domain of the own account database (confirms_user),
// where is its home folder (GetUserHome), and is a password right
// (CheckUser), with the account source the settings choose: the own account
// database, the machine's accounts, or an LDAP directory. Verified passwords
// and home folders are kept in the service's IdCache; refused logins count
// in its LockoutList; a mailbox's hours of use are honoured.
//
// Each server describes itself once in a UserConfirmSettings record (its
// domain-address key, its lock-out files, its idea of a user's mailbox
// folder, the marker that bars it) and calls the same routines.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/account_db.h"
#include "common/id_cache.h"
#include "common/ldap_access.h"
#include "common/lockout_list.h"

namespace orvel::common {

using DWORD = std::uint32_t;

// CheckUser results (any other value is the error code of a refused
// system-account logon).
inline constexpr int kCheckUserAccepted = 0;
inline constexpr int kCheckUserRefused = -1;
inline constexpr int kCheckUserLockedOut = -2;  // refused, and the client is now blocked

// confirms_user's answer when the account is not found.
inline constexpr int kConfirmNotFound = 2221;

// The longest account or domain text taken from a client.
inline constexpr std::size_t kMaxClientAccount = 256;

struct UserConfirmSettings {
  DWORD user_manager = 1;  // UserManager: 0 own account database
  DWORD ldap_flag = 0;     // both readings of LDAP non-zero: the directory
  std::string membership;  // Membership: directory host / account-database folder
  DWORD ldap_port = 389;   // LDAPPort
  LdapConfig ldap;         // directory schema, bind account, LDAPRetry*
  DWORD ad_retry_time = 10;    // ADRetryTime: attempts of account look-ups
  DWORD ad_retry_msec = 1000;  // ADRetryMSec: pause between them
  std::string mail_group = "ZEBUsers";  // MailGroup: system accounts must belong to it
  std::filesystem::path account_db_folder;  // AccountDbFolder(Membership, program folder)
  std::vector<std::string> domain_names_are_local;  // DomainNamesAreLocal, in order
  // "Pop3IP" or "Imap4IP": the key below "SOFTWARE\ORVEL\ZEB\Domain" whose
  // value per domain lists the local addresses the domain is served on.
  std::string domain_ip_key = "Pop3IP";
  // The POP3 server looks an account up only in the domains served on the
  // local address the client reached; the IMAP4 server in all of them.
  bool restrict_by_local_address = true;

  IdCache* id_cache = nullptr;            // the service's cache (nullptr: none)
  const LockoutConfig* lockout = nullptr;  // failure counting (nullptr: none)
  // A marker file in the user's mailbox folder that bars this service
  // ("$offpop3"); empty for none.
  std::string off_marker;
  std::string use_time_file = "usetime.dat";  // UseTimeFile

  // The user's mailbox folder as this service sees it, for a user name as
  // the client gave it (completed or not) and the local address: 1 with the
  // folder (ending "/"), 0 when the name has no mailbox.
  std::function<int(std::string_view user, std::string_view local_ip, std::string& folder)>
      mailbox_folder;
  // The session trace (never given a password).
  std::function<void(std::string_view)> trace;
  // The time the hours of use are checked against (tests); now when empty.
  std::function<std::tm()> local_now;
};

// A user name from a client taken apart at its first "@" (or, when
// `percent_separator`, at its first "%" when there is no "@"): the account,
// the domain (empty when none) and whether a separator was present.
struct ClientUserName {
  std::string account;
  std::string domain;
  bool has_domain = false;
};
ClientUserName SplitClientUserName(std::string_view user, bool percent_separator = true);

// 1 when a user name from a client may be looked up at all: the account is
// one plain name (IsSafeName, at most kMaxClientAccount bytes), and a domain,
// when given, is one of `local_domains` (without regard to case). Nothing
// that fails this check ever becomes a path, key or filter.
int IsAcceptableClientUser(std::string_view user, const std::vector<std::string>& local_domains,
                           bool percent_separator = true);

// confirms_user: searches `domain` (or, when empty, every local domain in
// order) for `account` without regard to case; with a local address (and
// restrict_by_local_address), only domains whose address list is empty or
// holds it. 0 with the record and *found_domain when found; 2221 otherwise.
int confirms_user(const UserConfirmSettings& s, std::string_view domain, std::string_view account,
                  std::string_view local_ip, AccountRecord& record, std::string* found_domain = nullptr);

// GetUserHome: the home folder of an account in a domain, by the account
// source: 0 found, 2221 unknown account, -1 the directory could not be asked.
int GetUserHome(const UserConfirmSettings& s, std::string_view account, std::string_view domain,
                std::string& home);

// CheckUser: checks the password of `user` (which it may complete in place
// to "account@domain") that a client presented on `local_ip` from
// `client_ip`. An empty password, or a user name that fails
// IsAcceptableClientUser, is refused before any account source is asked.
// Returns kCheckUserAccepted, kCheckUserRefused, kCheckUserLockedOut, or the
// error code of a refused system-account logon.
int CheckUser(const UserConfirmSettings& s, std::string& user, std::string_view password,
              std::string_view local_ip, std::string_view client_ip);

}  // namespace orvel::common
