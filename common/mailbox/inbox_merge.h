// The POP3 drop merge: the mail that the delivery agent leaves directly in
// a mailbox root (files "*.<MailExtension>") is brought into the INBOX
// folder, each file under the name of a new message ("%010lu-100000.<ext>",
// recent, no other flag) numbered by INBOX's uid file.
//
// Move mode renames the drop files into INBOX, so POP3 no longer sees them.
// Copy mode copies them and leaves them for POP3; the copy index in the
// root remembers what was copied:
//   imap.idx  empty; its modification time is the threshold: drop files
//             published before it were all looked at already;
//   imap.$dx  one copied drop file name per line, appended;
//   imap.!dx  the copy of imap.$dx taken at the start of each merge.
// A drop file is judged by its status-change time, which the rename that
// published it set, so a file is never skipped because its content is old;
// at worst (a crash between the copy and its index line) it is copied
// twice. UIDs are published in the uid file before the messages appear.
// Once the list has outlived IMAPIndexLiveTime, the threshold moves to the
// start of a walk and the list forgets what it covers, but only after a
// walk that copied every file it wanted: a walk cut short by a crash or a
// failed copy moves nothing, so no drop file is ever passed over.
//
// This module owns the copy index; the IMAP4 server merges at SELECT,
// EXAMINE, STATUS and NOOP of INBOX, the POP3 server in shared mode at each
// lock. Callers hold INBOX's folder lock; merges of one process also run
// one at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/mailbox/mailbox_file_names.h"

namespace orvel::common {

inline constexpr std::string_view kInboxFolderName = "INBOX";
inline constexpr std::string_view kShareMarker = kSharePop3Name;
inline constexpr std::string_view kPop3OffMarker = kOffPop3Name;
inline constexpr const char* kMergeIndexFile = "imap.idx";
inline constexpr const char* kMergeListFile = "imap.$dx";
inline constexpr const char* kMergeSkipFile = "imap.!dx";

enum class MergeMode { kMove, kCopy };

struct MergeOptions {
  MergeMode mode = MergeMode::kMove;
  std::string extension = "MSG";      // MailExtension
  bool with_twins = true;             // IgnoreRCP 0: the ".RCP" twin goes along
  std::uint32_t index_live_time = 0;  // IMAPIndexLiveTime, seconds (copy mode)
  std::function<void(std::string_view)> trace;
};

// The mode of a mailbox root: move when POP3 is not used or shares INBOX
// (the settings POP3IsNotUsed, POP3Share, or the markers "$offpop3" and
// "$sharepop3" in the root).
MergeMode MergeModeOf(const std::filesystem::path& root, bool pop3_is_not_used, bool pop3_share);

struct MergeResult {
  int merged = 0;              // files now in INBOX
  bool listed_any = false;     // the walk found at least one drop file
  std::uint32_t next_uid = 1;  // INBOX's next UID afterwards
  bool complete = true;        // no file that was due stayed behind
};

// True when MergeDrop would bring a file of the drop into INBOX (or start
// the copy index anew): a look that changes nothing, for the callers that
// would otherwise take INBOX alone only to find the drop merged already.
bool MergeWouldTakeFiles(const std::filesystem::path& root, const MergeOptions& options);

// MoveMSGFile: merges the drop of `root` into `inbox`. In move mode, drop
// files that the copy index names as copied and that were published before
// the threshold are already in INBOX: they are removed, not moved again.
MergeResult MergeDrop(const std::filesystem::path& root, const std::filesystem::path& inbox,
                      const MergeOptions& options);

// MoveShareInbox, given the POP3 folder of shared mode: does nothing (0)
// unless the folder is "<root>/INBOX/" (any case) and the root holds
// "$sharepop3"; otherwise the folder is made when missing and the root's
// drop is merged into it in move mode. The caller holds the folder's lock.
// The number of files moved.
int MoveShareInbox(const std::string& pop3_folder, std::string_view extension,
                   const std::function<void(std::string_view)>& trace = {});

// IsNameListed: true when a line of `file` equals `name` exactly.
bool IsNameListed(const std::filesystem::path& file, std::string_view name);

}  // namespace orvel::common
