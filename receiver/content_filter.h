// The content filter of the end of data (Filter in message_checks.h): the
// From: check of authenticated senders, the client exemptions of
// passfilter.dat, and the rule lists virus.dat and mail.dat
// (filter_rules.h) of the program folder and of the recipient's mailbox
// folder, evaluated in batches of PatternOfTheOnce rules (filter_check.h).
// When a rule decides, its Level says what happens (filter_actions.h):
// pass, refuse, warn, tag, redirect, keep a quarantine copy in the rule's
// Folder or the spool's viruslog, and refuse the client in effect.dat.
// Only the program folder's rules write effect.dat or name a Folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "receiver/client_context.h"

namespace orvel::receiver {

// CheckAuthFromHeader: 1 when the From: header of the message names the
// AUTH user (receiver/sender_identity.h: whole addresses). With MailApproval
// or MailApprovalRevers set and no approvers chosen, the message's "$" copy
// is read when it exists.
int CheckAuthFromHeader(const ClientContext& ctx, bool approvers_chosen);

// The same on a message file: the first From: field of the header (with
// its continuation lines) holds an address of `auth_user`. Quoted display
// names and comments are no addresses.
int FromHeaderNamesUser(const std::filesystem::path& message, std::string_view auth_user);

// IsPassFilterAddress: 1 when passfilter.dat exempts the client.
int IsPassFilterAddress(std::string_view client_address);

}  // namespace orvel::receiver
