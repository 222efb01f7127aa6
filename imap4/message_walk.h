// What FETCH, STORE and SEARCH (and their UID forms) share: the message set
// read and resolved against the session's view of the folder, the folder
// lock held (shared by readers, renewed by a writer) while the command
// works, and the current file name of each message the set names, from the
// folder's table (folder_table.h).
//
// Numbers are those of the session's view: a message another session
// expunged is passed over (its EXPUNGE is reported later, never inside the
// command), so a number always means the message the client numbered.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "imap4/client_context.h"
#include "imap4/folder_lock.h"

namespace orvel::imap4 {

struct NamedMessage {
  std::uint32_t number = 0;  // sequence number in the session's view
  std::uint32_t uid = 0;
  unsigned flags = 0;  // as the name holds them (message_flags.h)
  std::string name;    // file name in the selected folder
};

enum class WalkResult {
  kOk,
  kBadSet,  // no message set, or a number beyond the view
  kLocked,  // another program kept the folder
  kLost,    // the lock was lost on the way (taken as stale elsewhere)
  kGone,    // the client left: nobody to answer
};

// Calls `each` for the messages of `set_text` (UIDs in UID mode) in order,
// with the folder held for `access`. `each` returns false to stop. The one
// NamedMessage handed to `each` is reused from message to message.
WalkResult WalkMessageSet(ClientContext& ctx, std::string_view set_text, FolderAccess access,
                          const std::function<bool(NamedMessage&)>& each);

// The end of a message command: the queued responses sent (traced or
// not), then the tagged reply for `walked`. A connection that failed
// (`connected` false, or the send) ends the session. Returns 1.
int EndMessageCommand(ClientContext& ctx, WalkResult walked, bool connected, bool trace);

}  // namespace orvel::imap4
