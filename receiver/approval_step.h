// The approval step of the end of data (RunApprovalStep in
// message_checks.h) and what the rest of the end of data does for it.
//
// A message that its approval rule holds is moved to the approval folder
// ("<identifier>.MSG" and ".RCP"); the temp pair then holds the request
// mail to its approvers, and with MailApprovalRes a hold notice to the
// sender waits in the temp folder. Any other message goes to the approval
// command handling (approval_commands.h), which may replace the temp pair
// with a released message or a notice.
//
// Mail is never lost and never held without a request: the held pair is
// flushed before the end of data answers; when the request cannot be
// written, or the message is refused or not queued afterwards, the held
// pair is removed again (the client keeps the message and gets the refusal
// or a 451).
#pragma once

#include <filesystem>
#include <string>

#include "receiver/client_context.h"
#include "receiver/message_checks.h"

namespace orvel::receiver {

// The approval folder: the spool root followed by MailApprovalDir.
std::filesystem::path ApprovalFolder();

// After the recipient pass: the held message's list copy (".MS$") and the
// command handling's "$" file go.
void CleanAfterApprovalPass(const ClientContext& ctx, const ApprovalOutcome& outcome);

// Queues the hold notice after the message (its failure drops the notice,
// never the message).
void QueueHoldNotice(const ApprovalOutcome& outcome);

// At the end of the end of data: a held message that was not queued leaves
// the approval folder, a claimed pair is removed (its result queued) or
// given back, and the hold notice's work files go.
void FinishApproval(const ApprovalOutcome& outcome, bool queued);

}  // namespace orvel::receiver
