/*
 * Locates the session tree in the spool and empties it, passing over file system errors.
 */
#include "imap4/broadcast_sessions.h"

#include <system_error>

namespace orvel::imap4 {

namespace fs = std::filesystem;

fs::path BroadcastSessionRoot(const fs::path& spool_root) {
  return spool_root / "reg" / "SOFTWARE" / "ORVEL" / "ZEB" / "Domain" / "Imap4Session";
}

void ClearBroadcastSessions(const fs::path& spool_root) {
  const fs::path root = BroadcastSessionRoot(spool_root);
  std::error_code ec;
  // A missing root sets ec and ends the loop at once.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, so one entry that cannot be removed does not stop the rest.
    std::error_code remove_error;
    fs::remove_all(it->path(), remove_error);
  }
}

}  // namespace orvel::imap4
