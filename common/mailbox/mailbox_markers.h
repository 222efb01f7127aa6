// The small switch files of a mailbox folder, read by the services and
// written by the administration programs through these functions only:
//
//   $offpop3, $offimap4  empty markers: while one exists, POP3 (IMAP4)
//                        refuses the mailbox's logins (the names are the
//                        services' settings; these are the defaults);
//   $sharepop3           empty marker: the POP3 drop is the IMAP INBOX;
//   $shared              the mailbox's '#shared/' folder: one line, the
//                        folder's name, then " w" when the mailbox may
//                        write there (the IMAP server reads the first word
//                        as the name and a second word "w" as the right).
//
// Existing files are found whatever the case of their names; new ones get
// the names above. Every writer publishes the whole file (temporary, flush,
// rename) or removes it, and says whether it succeeded.
#pragma once

#include <string>
#include <string_view>

namespace orvel::common {

// True when the marker `name` exists in the mailbox folder.
bool HasMailboxMarker(std::string_view mailbox_folder, std::string_view name);
// Creates the empty marker (on) or removes it (off); true when the folder
// is as asked afterwards. `name` must be a plain file name.
[[nodiscard]] bool SetMailboxMarker(std::string_view mailbox_folder, std::string_view name, bool on);

struct SharedFolderFile {
  std::string folder;  // the '#shared/' folder's name; empty: none
  bool writable = false;
};

// True when a name can stand in $shared and be read back as it is: one
// word (no blank, tab, CR, LF or NUL), not empty.
bool IsSharedFolderName(std::string_view name);

// Reads $shared: the first word is the folder, a second word "w" (any case)
// the write right. False (empty, not writable) when the file is missing.
bool ReadSharedFolderFile(std::string_view mailbox_folder, SharedFolderFile& shared);
// Writes $shared, or removes it when the folder's name is empty. False,
// with the file as it was, when the name is refused (IsSharedFolderName)
// or the file cannot be written.
[[nodiscard]] bool WriteSharedFolderFile(std::string_view mailbox_folder, const SharedFolderFile& shared);

}  // namespace orvel::common
