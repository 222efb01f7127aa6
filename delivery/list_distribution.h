// The mailing-list distribution: a message for a list becomes work pieces in
// a folder of the spool's lists folder, each a copy of the message with the
// list's header lines and an envelope naming a share of the members; the
// lists retry walk moves them into the queue.
//
// Crash safety: the pieces are made in the sub-folder "$parts" of the work
// folder, where neither the walk nor the recoveries look. Once every piece
// is complete and on disk, that folder is renamed to "$ready" in one step;
// only then are the pieces published one by one (message, then envelope).
// So a work folder means:
//   - "$ready" present: the piece set is complete; publishing goes on where
//     it stopped (a message the recovery removed is copied again);
//   - envelopes but no "$ready": the distribution finished earlier;
//   - anything else: nothing was published; leftovers are discarded and
//     the distribution starts again.
// A crash may thus deliver a member's copy twice; it never loses one.
#pragma once

#include <string>
#include <string_view>

#include "delivery/mailbox_control.h"
#include "delivery/rcp_info.h"

namespace orvel::delivery {

// Results of a list delivery (list_delivery.h).
inline constexpr int kListHandled = 1;        // distributed (now or before), or a command mail done
inline constexpr int kListUndeliverable = 0;  // no member to send to: the sender is told
inline constexpr int kListTryLater = -1;      // rcp.mAnswer says why; the message waits

// Distributes the message rcp.mMSG for the list `list` (the list's key
// name; rcp.mTo is the list's address) as recipient `index`. The record's return path becomes the
// pieces' sender as the list's BounceAction says; the caller restores it.
int DistributeToMembers(RcpInfo& rcp, const std::string& list, int index);

// The distribution id of a message base name: the base cut at its first
// "-", followed by the value of the first digits after that "-" when it
// had one ("B0000000123-M00000001" gives "B00000001231").
std::string DistributionId(std::string_view message_base);

// The record a list's AutoModule runs with on the list copy, read from the
// list's key: the module text, and ModuleCharSet as the record's charset. A
// module's "CharSet:" answer replaces it; the distribution makes no further
// use of it.
MailboxControl ListModuleRecord(const std::string& list_key);

}  // namespace orvel::delivery
