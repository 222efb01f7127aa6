// The store operations that the folder commands share: the recovery of a
// folder at its first SELECT after a start, the counts and next UID of a
// folder (with the merge of the POP3 drop into INBOX), the UIDVALIDITY, and
// the session's view of the selected folder.
//
// Every look at a folder's messages is one table (folder_table.h) taken
// under the folder's lock (folder_lock.h): shared with other readers while
// the look changes nothing, alone when it merges the drop, renumbers UIDs
// or raises the uid file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imap4/client_context.h"
#include "imap4/folder_lock.h"
#include "imap4/folder_table.h"

namespace orvel::imap4 {

inline constexpr const char* kRidFileName = "rid";

// The end of a command whose wait for a folder ended without the lock: a
// client that left ends the session; a folder kept by another program gets
// "<tag> NO [INUSE] <command> failed: the folder is in use by another
// program".
void RefuseForLock(ClientContext& ctx, FolderLockResult result);

// The recovery of a folder before SELECT and EXAMINE count it, once per
// folder and service start (the rid file older than the start marker, or
// missing): work files of interrupted commands back under their names,
// duplicate UIDs renumbered and the uid file raised above every message.
// (With UIDRecover, GetMSGFlags renumbers duplicates at every look.)
FolderLockResult RecoverFolder(const ClientContext& ctx, const std::string& folder);

// RecoverUid: renumbers the second and later files of one UID (when
// `renumber`) and raises the uid file to at least `candidate` and above
// every message. Files are never given a UID past 4294967295: duplicates
// that find none stay as they are. The caller holds the folder as writer.
void RecoverUid(const std::string& folder, std::uint32_t candidate, bool renumber);

enum class ReserveResult {
  kOk,
  kFailed,     // the uid file could not be written
  kExhausted,  // the folder has used UID 4294967295, or fewer are left than asked
};

// ReserveNewUids: for `count` new messages of `folder`, which the caller
// holds as writer: the first of their UIDs (above the uid file's number
// and every message there), published in the uid file before any file
// bears them. No message may be stored unless the result is kOk. The uid
// file is not flushed here: the caller publishes the messages with the
// folder flushed (AtomicFile's Commit), which flushes its name too, before
// it acknowledges them.
ReserveResult ReserveNewUids(const std::string& folder, std::uint64_t count, std::uint32_t& first);

// True when `folder` may still give a new message a UID (it has not used
// UID 4294967295).
bool FolderHasUidsLeft(const std::string& folder);

// True when the session has `folder` selected.
bool IsSelectedFolder(const ClientContext& ctx, const std::string& folder);

// Sets the counts from a table.
void CountMessages(FolderStatus& status, const FolderTable& table);

// GetMSGFlags for the session's `folder`: the next UID, the drop merged
// into INBOX when `merge_inbox` (and the drop holds mail), the table and
// the counts; with UIDRecover, duplicate UIDs renumbered. The mailbox root
// itself is not looked at (an empty table).
FolderLockResult GetMSGFlags(const ClientContext& ctx, const std::string& folder, bool merge_inbox,
                             FolderStatus& status, std::shared_ptr<const FolderTable>& table);

// The UIDVALIDITY of a folder: from its birth time, never 0; 0 when the
// folder's birth time cannot be read.
std::uint32_t FolderUidValidity(const std::string& folder);

// CheckSelectFolder: true when `folder` exists as a folder inside the
// session's roots, with the UIDVALIDITY set from the folder's birth time.
bool CheckSelectFolder(const ClientContext& ctx, const std::string& folder, FolderStatus& status);

// The UIDs of a table, ascending, each once, in a vector no larger than
// they need.
std::vector<std::uint32_t> ListingUids(const FolderTable& table);

// The untagged lines that bring the session's view up to `table`: an
// EXPUNGE line per message gone (numbers of the view as it shrinks), EXISTS
// when messages joined, RECENT when that count changed. The view and the
// reported counts follow.
std::string UpdateView(ClientContext& ctx, const FolderTable& table);

}  // namespace orvel::imap4
