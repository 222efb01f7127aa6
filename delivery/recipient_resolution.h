// Recipient account resolution of the delivery agent: whether a local
// recipient can be delivered (aliases, the account source with the agent's
// ID cache, mail-group and domain-group membership, then mailing lists with
// their sending rules). The account look-ups themselves are the common
// account resolution (common/accounts/accounts.h) on the agent's settings.
//
// The account source follows the settings read at start: UserManager 0 is
// the own account database (AccountDb files in the Membership folder or the
// program folder); any other value is the system's accounts (NSS, the mail
// group MailGroup, whose name counts with its letter case here), or the
// LDAP directory when LDAP is non-zero.
#pragma once

#include <string>

#include "common/accounts/accounts.h"
#include "delivery/alias_list_resolution.h"

namespace orvel::delivery {

// The agent's account settings: the values of its settings, the "adds"
// cache (a fresh object per call: entries and their locks live in files),
// traces to the console and the senderlog.
common::AccountSettings AgentAccounts();

// CheckToAddress: 1 when `to` can be delivered here, else 0 with the
// reason in `answer`. An alias replaces `to` by its target; `is_list` is
// set when `to` names a mailing list (not its "-request" address) and
// `no_reply` (when given) to that list's NoReply value.
int CheckToAddress(const std::string& from, std::string& to, std::string& answer, int& is_list,
                   int* no_reply);

// The group routine of the configured account source, for
// ExpandListMembers.
GroupExpander AccountGroupExpander();

}  // namespace orvel::delivery
