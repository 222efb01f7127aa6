// Recipient account resolution of the delivery agent: whether a local
// recipient can be delivered (aliases, the account source with the agent's
// ID cache, mail-group and domain-group membership, then mailing lists with
// their sending rules), the agent's own-database look-up and home folders,
// and the group routines that write every user of a group into the work
// envelopes of a list.
//
// The account source follows the settings read at start: UserManager 0 is
// the own account database (AccountDb files in the Membership folder or the
// program folder); any other value is the system's accounts (NSS, the mail
// group MailGroup), or the LDAP directory when LDAP is non-zero.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/account_db.h"
#include "delivery/alias_list_resolution.h"

namespace orvel::delivery {

// Look-up results (the codes of the account services).
inline constexpr int kAccountFound = 0;
inline constexpr int kAccountNotFound = 2221;
inline constexpr int kDirectoryUnreachable = -1;

// CheckToAddress: 1 when `to` can be delivered here, else 0 with the
// reason in `answer`. An alias replaces `to` by its target; `is_list` is
// set when `to` names a mailing list (not its "-request" address) and
// `no_reply` (when given) to that list's NoReply value.
int CheckToAddress(const std::string& from, std::string& to, std::string& answer, int& is_list,
                   int* no_reply);

// confirms_user: the account `user` in the AccountDb of `domain` (every
// local domain in turn when empty). kAccountFound with the record filled
// (found = 1), else kAccountNotFound.
int confirms_user(std::string_view domain, std::string_view user, common::AccountRecord& record,
                  int& found);

// GetUserHome: the account's home folder from the account source (and the
// ID cache). kAccountFound, kAccountNotFound, kDirectoryUnreachable or
// another code of the account service. An empty user answers kAccountFound
// with an empty folder.
int GetUserHome(std::string_view user, std::string_view domain, std::string& home);

// IsUserInDomainGroup: 1 when the system account `user` may receive mail
// of `domain`: one of its groups is the domain, or none of its groups names
// a domain at all.
int IsUserInDomainGroup(std::string_view server, std::string_view domain, std::string_view user);

// 1 when `user` belongs to the group text of a list member: "*" or a text
// beginning with "*" takes everybody; "prefix*suffix" takes names that begin
// with the prefix (letter case counts) and whose rest contains the suffix.
int GroupTextMatches(std::string_view group, std::string_view user);

// The group routines of the account sources; each calls `add` with the
// name of every user of the group text in the domain.
using UserSink = std::function<void(const std::string& user)>;
void ExpandAccountDbGroup(std::string_view group, std::string_view domain, const UserSink& add);
void ExpandWindowsGroup(std::string_view group, std::string_view domain, const UserSink& add);
void ExpandLdapGroup(std::string_view group, std::string_view domain, const UserSink& add);

// The group routine of the configured account source, for
// ExpandListMembers.
GroupExpander AccountGroupExpander();

}  // namespace orvel::delivery
