// Changing a message's flags: the one step that gives a message file its
// new name (and the ".RCP" twin the matching one when IgnoreRCP is 0).
// The rename is atomic, so a stopped service leaves every message under
// its old or its new name, never both and never none.
#pragma once

#include <string>

#include "imap4/client_context.h"

namespace orvel::imap4 {

// Renames `name` in the selected folder to carry `flags`. true with `name`
// updated; false (name unchanged) when the rename failed. The caller
// holds the folder lock.
bool RenameWithFlags(ClientContext& ctx, std::string& name, unsigned flags);

}  // namespace orvel::imap4
