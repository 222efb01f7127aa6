// A look at the selected folder again, for NOOP, for the polls of an
// idling session and for updates handed over by other sessions: the lines
// that bring the session's view of the folder up to date.
#pragma once

#include <string>

#include "imap4/client_context.h"

namespace orvel::imap4 {

// How a look at the folder came about.
enum class FolderLook {
  kPoll,     // NOOP or an IDLE poll: the POP3 drop is merged when the folder
             // was selected as INBOX, and other sessions are told of
             // messages that joined
  kUpdated,  // another session changed the folder: only the folder is read
};

// PollSelectedFolder: under the folder lock, the untagged lines (EXPUNGE,
// EXISTS, RECENT) for what changed since the session last looked; the view
// and the reported counts follow. "" when nothing changed, outside the
// selected state, or when the lock could not be taken (a later look
// catches up).
std::string PollSelectedFolder(ClientContext& ctx, FolderLook look);

}  // namespace orvel::imap4
