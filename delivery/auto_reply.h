// Automatic replies of a mailbox's control file: the reply to the sender
// (or the failure notice for a sender that YESREPLY.TXT does not clear),
// and its copy to the mailbox's recordforward address. Each becomes a new
// queued message beside the message in hand: its message file first, then
// its envelope, both published by rename after fsync.
#pragma once

#include <filesystem>
#include <string>

#include "delivery/mailbox_control.h"
#include "delivery/rcp_info.h"

namespace orvel::delivery {

// Whether the message in hand may be answered automatically at all: not a
// message of the null sender, not one whose Auto-Submitted field says
// anything but "no", and not list mail (a Precedence of bulk, list or junk,
// or list header fields).
bool MayAutoReply(const RcpInfo& rcp);

// AutoReply: queues the reply (copy false) or its copy (copy true) with the
// text of `text_file` (up to a line holding a single "."). The reply goes
// to replyto or the return path, from the mailbox address (rcp.mTo on
// entry); the copy goes to recordforward (nothing when that is empty) from
// the postmaster. rcp.mMSG and rcp.mFrom are kept; rcp.mTo and rcp.mSuffix
// are left changed. False when nothing could be queued.
bool AutoReply(const std::string& queue_folder, RcpInfo& rcp, const MailboxControl& mc,
               const std::filesystem::path& text_file, bool copy, int index);

}  // namespace orvel::delivery
