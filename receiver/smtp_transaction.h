// The work files of a transaction as the session commands abandon them.
#pragma once

#include <string>
#include <string_view>

#include "receiver/client_context.h"

namespace orvel::receiver {

// Deletes the file a work-file path names (nothing for an empty path or a
// file that is already gone).
void DeleteWorkFile(std::string_view path);

// What HELO, EHLO and a completed STARTTLS do to a transaction: no
// recipients any more, the reset scratch file and the temp envelope
// deleted, and the message number kept for the next MAIL when a sender or
// recipients had been accepted (states 5 and 6).
void ForgetTransaction(ClientContext& ctx);

// The refusal of a transaction whose work files cannot be written ("450
// 4.3.1 Sorry. disk space not enough."). The operator gets a warning in the
// event log, at most once per interval however many messages are refused.
std::string DiskFullRefusal();

// The same warning for a transaction refused because its envelope could
// not be made in the work folder, and for a message that could not be
// handed to the queue.
void WarnWorkFolderNotWritable();
void WarnQueueNotWritable();

}  // namespace orvel::receiver
