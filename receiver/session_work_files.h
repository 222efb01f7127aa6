// The transaction's envelope and message files in the temp folder as the
// session writes them: made by MAIL and DATA, then kept open while the
// dialogue goes on, so that each RCPT and each piece of the text is one
// write, and the end of data reads and flushes them through the same
// descriptors instead of opening them again. A file is removed only when
// the session made it and has not handed it on, so no removal ever fails
// on a file that is not there.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/unique_fd.h"

namespace orvel::receiver {

struct SessionFile {
  platform::UniqueFd fd;  // opened for reading and appending
  bool made = false;      // made by the session under its path, not moved or removed since
};

struct SessionWorkFiles {
  SessionFile rcp;  // the temp envelope, "B%010lu.RCP"
  SessionFile msg;  // the temp message, "B%010lu.MSG"
};

// Makes (truncating) the file `path` and keeps it open in `file`. False
// when it cannot be made.
bool MakeSessionFile(SessionFile& file, const std::string& path);

// Appends through the kept descriptor. False when not all of `data` went
// in.
bool AppendToSessionFile(const SessionFile& file, std::string_view data);

// Removes the file at `path` when the session made it; either way the
// descriptor is closed and the file counts as gone.
void RemoveSessionFile(SessionFile& file, const std::string& path);

// Closes the descriptor and deletes whatever file `path` names now (the
// commands that abandon a transaction: whoever made the file).
void DropSessionFile(SessionFile& file, const std::string& path);

// The end of data moved or removed the files: nothing is left to remove.
void LetGoSessionFiles(SessionWorkFiles& work);

}  // namespace orvel::receiver
