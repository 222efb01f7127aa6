// Moving a mailbox folder's contents to the folder of another account name,
// and deleting a mailbox folder: the one way the administration programs
// do both.
//
// A move never replaces an entry that the new folder holds already (that
// entry stays in the old folder, and the move reports it); across file
// systems an entry is copied whole first and the original removed only
// after the copy. Folders a Part creates or removes are named by the
// callers, which find them through common/mailbox/mailbox_folder.h.
#pragma once

#include <string_view>

namespace orvel::common {

// Moves every entry (files and sub-folders, the IMAP folders with them) of
// `from` into `to`, which is created with the folders above it. With
// `remove_old`, the old folder is removed afterwards when nothing is left
// in it. True when every entry moved (and, with `remove_old`, the old
// folder is gone); a missing old folder moves nothing and is true.
[[nodiscard]] bool MoveMailboxEntries(std::string_view from, std::string_view to, bool remove_old);

// What a deletion removes.
enum class MailboxDeletion {
  // The folder with everything in it, the IMAP folders too.
  kWhole,
  // The files directly in the folder, then the folder when nothing is left
  // (a folder with sub-folders stays).
  kFilesThenEmptyFolder,
};

// Deletes a mailbox folder. True when it is gone afterwards (also when it
// was missing).
[[nodiscard]] bool DeleteMailboxFolder(std::string_view folder, MailboxDeletion what);

}  // namespace orvel::common
