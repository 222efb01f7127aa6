// Account resolution: the one place where a program asks the account source
// about a user. The receiver (address checks, SMTP AUTH), the delivery agent
// (recipients, home folders, list groups) and the mail readers (POP3 and
// IMAP4 logins) all call these routines. The source is the one the settings
// choose: UserManager 0 the own account database (AccountDb files in the
// Membership folder, else the program folder), any other value the machine's
// accounts (NSS, the mail group MailGroup), or the LDAP directory when the
// LDAP flag is also set.
//
// Each program describes itself once in an AccountSettings record. What
// really differs between the programs is a field of it, set from the
// program's AccountProgram: the per-domain address list that restricts a
// look-up to the local address a client reached ("SmtpIP", "Pop3IP",
// "Imap4IP"; the delivery agent has no client), the IdCache folder ("adrs",
// "adds", "adpop", "adimap"), whether the mail group's name compares without
// regard to case (the receiver and the readers) or exactly (the delivery
// agent), and where trace lines go.
//
// Where the three copies this replaces disagreed, one rule now holds:
// - Cache names (AccountCacheName): a directory account belongs to a domain
//   (each domain has its own base DN), so its entries are filed under
//   "user@domain"; a machine account is one account whatever the mail
//   domain, so its entries are filed under the user alone. The delivery
//   agent filed directory answers under the user alone (one domain's answer
//   stood for another's), the POP3 server filed machine accounts' home
//   folders and passwords, and SMTP AUTH directory passwords, under the name
//   as the client gave it (one account, several entries).
// - Tries: every question to the machine's accounts or the directory is
//   asked up to ADRetryTime times (at least once), with ADRetryMSec
//   (machine accounts) or LDAPRetryMSec (directory) between tries. The
//   delivery agent asked for a home folder once only. The same answers end
//   the tries at once everywhere: found, access denied (5), more data (234),
//   no such user (2221), invalid computer (2351), or a directory that cannot
//   be connected.
// - Names: a user name is looked up only when it is one plain name of at most
//   kMaxAccountName bytes (the longest the receiver's fields hold; the POP3
//   server took 256, the delivery agent 255); a longer name is no account,
//   never cut into another one. Names a POP3 or IMAP4 client gives are also
//   held to kMaxClientAccount (IsAcceptableClientUser).
// - A cached "gp" entry of a machine account answers "exists" when its first
//   line is the mail group, which is written first for members only; the
//   delivery agent took any fresh entry as "exists", which came to the same
//   verdict with a different trace.
// - Home folders and full names are cached only when not empty.
// - Each try of NetUserGetInfo and NetUserGetLocalGroups is traced as
//   "<call>(<Membership> / <user>) = <result>", "NERR_Other <code>" for an
//   unnamed result.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/accounts/account_db.h"
#include "common/accounts/id_cache.h"
#include "common/accounts/ldap_access.h"
#include "common/accounts/lockout_list.h"
#include "common/mailbox/user_home.h"
#include "common/settings/service_settings.h"

namespace orvel::common {

using DWORD = std::uint32_t;

// The longest user name an account source is asked about.
inline constexpr std::size_t kMaxAccountName = 259;
// The longest account or domain text a mail reader takes from a client.
inline constexpr std::size_t kMaxClientAccount = 256;

// The account source: the own account database, the machine's accounts
// (members of the mail group), or the LDAP directory. The one enumeration
// of every program, services and administration programs alike.
enum class AccountBackend { kAccountDb, kSystem, kLdap };

// The source the settings choose: UserManager 0 is the own database; any
// other value the machine's accounts, or the directory when the LDAP flag
// is non-zero.
AccountBackend AccountBackendOf(std::uint32_t user_manager, std::uint32_t ldap_flag);

// What differs between the programs that resolve accounts.
struct AccountProgram {
  // Key below "SOFTWARE\ORVEL\ZEB\Domain" whose value per domain lists the
  // local addresses the domain is served on; empty for none.
  std::string_view domain_ip_key;
  // The program's IdCache folder in the spool.
  std::string_view cache_folder;
  // confirms_user skips domains that are not served on the local address
  // the client reached (the IMAP4 server looks in every domain).
  bool restrict_by_local_address;
  // The mail group's name compares without regard to case.
  bool mail_group_any_case;
  // The cache answers a full name ("fn") as a value (the receiver), not as a
  // text to compare.
  bool full_name_is_value;
};

inline constexpr AccountProgram kReceiverAccounts{"SmtpIP", "adrs", true, true, true};
inline constexpr AccountProgram kDeliveryAccounts{"", "adds", false, false, false};
inline constexpr AccountProgram kPop3Accounts{"Pop3IP", "adpop", true, true, false};
inline constexpr AccountProgram kImap4Accounts{"Imap4IP", "adimap", false, true, false};

struct AccountSettings {
  // The program's differences (AccountSettingsFor sets them).
  std::string domain_ip_key = "SmtpIP";
  bool restrict_by_local_address = true;
  bool mail_group_any_case = true;
  // The program's cache; none, or a live time of 0, turns caching off.
  std::shared_ptr<IdCache> id_cache;
  // One trace line (without its line end) of a look-up step; never given a
  // password.
  std::function<void(std::string_view)> trace;
  const std::atomic<bool>* stop = nullptr;  // ends the pauses between tries

  // The account source.
  DWORD user_manager = 1;                           // UserManager: 0 own account database
  DWORD ldap_flag = 0;                              // the LDAP flag (non-zero with UserManager: directory)
  std::string membership;                           // Membership: AccountDb folder, domain, or directory host
  std::string mail_group = "ZEBUsers";              // MailGroup
  DWORD ldap_port = 389;                            // LDAPPort
  LdapConfig ldap;                                  // LDAPAdminID ... LDAPRetryMSec
  DWORD ad_retry_time = 10;                         // ADRetryTime: tries of a look-up
  DWORD ad_retry_msec = 1000;                       // ADRetryMSec: pause between them
  std::filesystem::path program_folder;             // the AccountDb folder when Membership is empty
  std::vector<std::string> domain_names_are_local;  // DomainNamesAreLocal, in order

  // Password checks of the mail readers (CheckUser).
  const LockoutConfig* lockout = nullptr;  // failure counting (none: off)
  // A marker file in the user's mailbox folder that bars this service
  // ("$offpop3"); empty for none.
  std::string off_marker;
  std::string use_time_file = "usetime.dat";  // UseTimeFile
  // The user's mailbox folder as this service sees it, for a user name as
  // the client gave it (completed or not) and the local address: 1 with the
  // folder (ending "/"), 0 when the name has no mailbox.
  std::function<int(std::string_view user, std::string_view local_ip, std::string& folder)> mailbox_folder;
  // The time the hours of use are checked against (tests); now when empty.
  std::function<std::tm()> local_now;

  [[nodiscard]] AccountBackend backend() const;
  [[nodiscard]] bool CacheOn() const;
  void Trace(std::string_view text) const;
};

// A record with the program's differences and every other field at its
// default.
AccountSettings AccountSettingsFor(const AccountProgram& program);

// The account source as a program's settings read it: UserManager,
// Membership, MailGroup, LDAPPort, LDAPAdminID, LDAPAdminPW, LDAPSchemaRDN,
// LDAPSchemaDC, LDAPSchemaFilter, LDAPSchemaID, LDAPSchemaHome,
// LDAPSchemaMember, LDAPRetryTime, LDAPRetryMSec, ADRetryTime, ADRetryMSec,
// DomainNamesAreLocal. The LDAP flag, the program folder, the cache and the
// traces are the caller's.
void ReadAccountSettings(const AccountSourceSettings& from, AccountSettings& s);

// The service frame's stop flag for every wait, and the directory client's
// lines on the console in debug mode (the services; the delivery agent has
// its own stop flag and console).
void UseServiceStopAndConsole(AccountSettings& s);

// The program's IdCache settings: "<spool>/<cache folder>/" (a computer
// folder below it while clustering) and the live time; the caller adds its
// traces and stop flag.
IdCacheConfig AccountCacheConfig(const AccountProgram& program, const std::filesystem::path& spool_root,
                                 bool clustering, std::string_view computer_name, DWORD live_time);

// The IdCache name of an account (see the header's comment).
std::string AccountCacheName(const AccountSettings& s, std::string_view user, std::string_view domain);

// 1 when a name may be asked about at all: one plain name of at most
// kMaxAccountName bytes.
int UsableAccountName(std::string_view name);

// The local addresses a domain is served on: its value under the program's
// key (ReservedWords prefix for a reserved device name); empty for a domain
// that cannot name a value, or a program without a key.
std::string DomainAddressList(const AccountSettings& s, std::string_view domain);

// True when a domain with this address list is served on `local_address`:
// an empty list serves every address; otherwise the address must be one of
// its entries.
bool ServedOnAddress(std::string_view address_list, std::string_view local_address);

// The trace line of that check for a domain or domain group, with the
// verdict word: `<who> Permission address check=("<domain>:<list>" vs.
// "<local address>")  <verdict>` (no `<who> ` when `who` is empty).
std::string AddressCheckTrace(std::string_view who, std::string_view domain, std::string_view address_list,
                              std::string_view local_address, std::string_view verdict);

// confirms_user: searches the AccountDb of `domain` (or, when empty, of every
// local domain in order) for `user` without regard to case. With a local
// address (and a program that restricts by it), a domain not served on it is
// passed over. kAccountFound with the record (password unscrambled),
// found = 1 and *found_domain; else kAccountNotFound.
int confirms_user(const AccountSettings& s, std::string_view domain, std::string_view user,
                  std::string_view local_address, AccountRecord& record, int& found,
                  std::string* found_domain = nullptr);

// Searches the directory for `user` of `domain` as the administrator, with
// the domain's base DN and the configured user filter. With an attribute,
// its value goes to *value. kAccountFound, kAccountNotFound, or
// kAccountUnreachable (no connection, or every try failed).
int SearchDirectoryUser(const AccountSettings& s, std::string_view user, std::string_view domain,
                        const std::string* attribute, std::string* value);

// The groups of a machine account. kAccountFound, kAccountNotFound,
// kAccountAccessDenied or the last error; `groups` is empty unless found.
int SystemUserGroups(const AccountSettings& s, std::string_view user, std::vector<std::string>& groups);

// The full name of a machine account (the "fn" cache, else the account's
// GECOS name, then cached); empty when none.
std::string SystemUserFullName(const AccountSettings& s, std::string_view user);

// GetUserHome: the home folder of `user` (the domain is the address's, or
// the first local domain). kAccountFound with the folder, kAccountNotFound,
// kAccountUnreachable, or another error of the source. An empty user name
// gives kAccountFound and an empty folder.
int GetUserHome(const AccountSettings& s, std::string_view user, std::string_view domain, std::string& home);

// A user as a mail user of the account source: does the account exist, is
// it in the mail group, and which groups name domains.
struct MailUser {
  int rc = kAccountNotFound;
  bool mail_group = false;          // a member of MailGroup (own database, directory: always)
  bool domain_groups = false;       // one of its groups names a domain (holds ".")
  std::vector<std::string> groups;  // the groups to test against the address's domain
  AccountRecord record;             // own account database: the record found
  bool record_found = false;
};

// Looks `user` up with the cache ("gp" entries): the own account database
// through confirms_user (with the local address), the directory, or the
// machine's groups.
MailUser LookUpMailUser(const AccountSettings& s, std::string_view user, std::string_view domain,
                        std::string_view local_address);

// True when the mail user may receive mail of `domain`: it has no domain
// groups, the address has no domain, or one of its groups (served on
// `local_address`, where the program has address lists) equals the domain
// without regard to case. *matched is that group.
bool MailUserServesDomain(const AccountSettings& s, const MailUser& u, std::string_view user,
                          std::string_view domain, std::string_view local_address, std::string* matched);

// The members of the mail group that a list member's group text stands for.
// The group text is "*" or begins with "*" (everybody), or is a prefix, "*"
// and a suffix: a user matches when its name begins with the prefix (case
// counts) and the rest contains the suffix.
int GroupTextMatches(std::string_view group, std::string_view user);

// IsUserInDomainGroup: 1 when the machine account `user` may receive mail of
// `domain`: one of its groups is the domain, or none of them names a domain.
int IsUserInDomainGroup(const AccountSettings& s, std::string_view domain, std::string_view user);

// The group routines of each source; `add` gets every user of the group text
// in the domain. A source that cannot be read adds nobody.
using AccountUserSink = std::function<void(const std::string& user)>;
void ExpandAccountDbGroup(const AccountSettings& s, std::string_view group, std::string_view domain,
                          const AccountUserSink& add);
void ExpandWindowsGroup(const AccountSettings& s, std::string_view group, std::string_view domain,
                        const AccountUserSink& add);
void ExpandLdapGroup(const AccountSettings& s, std::string_view group, std::string_view domain,
                     const AccountUserSink& add);
// The routine of the configured source.
void ExpandAccountGroup(const AccountSettings& s, std::string_view group, std::string_view domain,
                        const AccountUserSink& add);

// CheckUser results (any other value is the error code of a refused
// machine-account logon).
inline constexpr int kCheckUserAccepted = 0;
inline constexpr int kCheckUserRefused = -1;
inline constexpr int kCheckUserLockedOut = -2;  // refused, and the client is now blocked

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
// one plain name of at most kMaxClientAccount bytes, and a domain, when
// given, is one of `local_domains` (without regard to case). Nothing that
// fails this check ever becomes a path, key or filter.
int IsAcceptableClientUser(std::string_view user, const std::vector<std::string>& local_domains,
                           bool percent_separator = true);

// CheckUser: checks the password of `user` (which it may complete in place
// to "account@domain") that a client presented on `local_ip` from
// `client_ip`; then counts the failure or clears the count, applies the
// off marker and the hours of use. An empty password, or a user name that
// fails IsAcceptableClientUser, is refused before any source is asked.
// Returns kCheckUserAccepted, kCheckUserRefused, kCheckUserLockedOut, or the
// error code of a refused machine-account logon.
int CheckUser(const AccountSettings& s, std::string& user, std::string_view password,
              std::string_view local_ip, std::string_view client_ip);

// CheckUser for a client that proved a secret other than the account's own
// password (the mailbox's password file, a CRAM-MD5 digest of it, a token
// an XOAUTH2 verifier accepted): `proven` says whether it did. In place of
// the password check the account must exist in the source as a mail user
// (a machine account: in the mail group); the failure count, the off marker
// and the hours of use then apply exactly as in CheckUser. Same results.
int CheckUserWithProof(const AccountSettings& s, std::string& user, bool proven, std::string_view local_ip,
                       std::string_view client_ip);

}  // namespace orvel::common
