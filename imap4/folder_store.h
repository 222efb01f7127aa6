// The store operations that the folder commands share: the folder lock,
// the recovery of a folder at its first SELECT after a start, the counts
// and next UID of a folder (with the merge of the POP3 drop into INBOX),
// the UIDVALIDITY, and the session's view of the selected folder.
//
// Every look at a folder's messages is one sorted listing taken under the
// folder's lock. A command that cannot get the lock fails; it never works
// on the folder unlocked.
#pragma once

#include <cstdint>
#include <string>

#include "common/mailbox_lock.h"
#include "common/message_file_name.h"
#include "imap4/client_context.h"

namespace orvel::imap4 {

inline constexpr const char* kRidFileName = "rid";

// LockMailSelectDirectory with its retries: true with the lock held, or
// when the folder does not exist (nothing to lock); false when the lock
// stayed with another holder for the whole wait or the service stops.
bool TakeFolderLock(const std::string& folder, common::MailboxLock& lock);

// The recovery of a folder before SELECT and EXAMINE count it: once per
// folder and service start (the rid file older than the start marker, or
// missing), and at every SELECT when UIDRecover is set: work files of
// interrupted commands back under their names, duplicate UIDs renumbered
// and the uid file raised above every message. false when the folder's
// lock could not be taken.
bool RecoverFolder(const std::string& folder);

// RecoverUid: renumbers the second and later files of one UID (when
// `renumber`) and raises the uid file to at least `candidate` and above
// every message. The caller holds the folder lock.
void RecoverUid(const std::string& folder, std::uint32_t candidate, bool renumber);

// ReserveNewUids: for `count` new messages of `folder`, whose lock the
// caller holds: the first of their UIDs (the uid file's number, raised
// above every message there), published in the uid file before any file
// bears them. false when the uid file could not be written: no message
// may then be stored.
bool ReserveNewUids(const std::string& folder, std::uint64_t count, std::uint32_t& first);

// True when the session has `folder` selected.
bool IsSelectedFolder(const ClientContext& ctx, const std::string& folder);

// Sets the counts from a listing.
void CountMessages(FolderStatus& status, const common::MessageListing& listing);

// GetMSGFlags for the session's `folder`: under the folder lock, the next
// UID, the drop merged into INBOX when `merge_inbox`, the listing and the
// counts. false when the lock could not be taken (nothing changed). The
// mailbox root itself is not looked at.
bool GetMSGFlags(const ClientContext& ctx, const std::string& folder, bool merge_inbox, FolderStatus& status,
                 common::MessageListing& listing);

// The UIDVALIDITY of a folder: from its birth time, never 0; 0 when the
// folder's birth time cannot be read.
std::uint32_t FolderUidValidity(const std::string& folder);

// CheckSelectFolder: true when `folder` exists as a folder inside the
// session's roots, with the UIDVALIDITY set from the folder's birth time.
bool CheckSelectFolder(const ClientContext& ctx, const std::string& folder, FolderStatus& status);

// The UIDs of a listing, ascending, each once.
std::vector<std::uint32_t> ListingUids(const common::MessageListing& listing);

// The untagged lines that bring the session's view up to `listing`: an
// EXPUNGE line per message gone (numbers of the view as it shrinks), EXISTS
// when messages joined, RECENT when that count changed. The view and the
// reported counts follow.
std::string UpdateView(ClientContext& ctx, const common::MessageListing& listing);

}  // namespace orvel::imap4
