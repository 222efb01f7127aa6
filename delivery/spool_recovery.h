// Recovery of the spool after an interruption, run at start (before the
// first pass) and at stop. Work files are recovered only when their owner
// is gone: a claim, a retry unit or a list work folder whose lock another
// worker or another agent on the same spool still holds is left alone, so
// two agents never undo each other's work. Recovery may deliver a message
// twice; it never drops one.
#pragma once

#include <string>

namespace orvel::delivery {

// RecoverRetryFolders: for each folder of <spool><folder_name>/ ("domains"
// or "lists") whose owner is gone: interrupted claims become envelopes
// again, a stale $LockFile goes, dead temporaries go; for "lists" also
// CleanListFolders.
void RecoverRetryFolders(const std::string& folder_name);

// RestoreClaimedEnvelopes: every unowned "*.$CP" of the folder becomes an
// envelope again (or goes when its message is gone), so an interrupted
// delivery is repeated from its first recipient.
void RestoreClaimedEnvelopes(const std::string& folder);

// DeleteRecipientLists: the ".$OK", ".$NG" and ".$LC" lists of messages
// that no live worker holds.
void DeleteRecipientLists(const std::string& folder);

// CleanHolding: holding copies whose retry unit is gone (and the record of
// a unit whose envelope and queue copy are both gone); a unit that waits in
// the queue keeps its record.
void CleanHolding();

// CleanListFolders: in each list work folder that nobody holds, messages
// without envelope and envelopes without message.
void CleanListFolders(const std::string& folder_name);

// The queue's leftovers of an interrupted move out of a retry folder or a
// list work folder (a message whose envelope is still there), answers
// whose writer died before their envelope (generated_message.h), dead
// temporaries of the agent, and unit lock files nobody holds.
void CleanQueueLeftovers(const std::string& queue_folder);

}  // namespace orvel::delivery
