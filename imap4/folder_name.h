// The mapping of a client's folder name to a folder path of the user's
// mailbox (or of the shared area), and the check that keeps every path the
// store uses inside its root.
//
// A name is refused whole rather than changed: every level (names are
// split at "/" and "\") must be a usable file name (not empty, ".", "..",
// nor holding control characters), in the modified UTF-7 form of RFC 3501
// (mailbox_name.h), and none of the names the store gives its own files
// (uid, rid, store, fetch, $LockFile, message files, the files of the
// mailbox root); a trailing delimiter is dropped first; a name
// longer than the limits is refused, never cut into another name. The
// first level "inbox" in any case is the one INBOX folder, "INBOX"; other
// levels are found whatever their case. Symbolic links are not followed out
// of the root; a file whose name ends ".lnk" is a folder link (SELECT and
// EXAMINE only), and its target must lie below the mailbox root or the
// SharedRoot setting.
#pragma once

#include <string>
#include <string_view>

#include "imap4/client_context.h"

namespace orvel::imap4 {

enum class FolderCommand { kSelect, kStatus, kCreate, kDelete, kRename, kSubscribe };

struct ResolvedFolder {
  std::string path;     // no trailing "/"
  bool shared = false;  // in the shared area
};

// The longest client name and the longest root plus name.
inline constexpr std::size_t kMaxFolderName = 128;
inline constexpr std::size_t kMaxFolderPath = 259;
inline constexpr std::size_t kMaxSelectPath = 230;

// ResolveFolderName: true with the folder's path; false for a name that is
// refused (the caller gives the reply of a folder that does not exist).
bool ResolveFolderName(const ClientContext& ctx, std::string_view name, FolderCommand command,
                       ResolvedFolder& folder);

// The marker file of a folder that is not subscribed (the folder's own
// mark, so it moves with RENAME and goes with DELETE).
inline constexpr std::string_view kUnsubscribedMarker = "$Unsubscribed";

// True when a name level is one of the store's own file names: a folder's
// own files and messages, and the files of the mailbox root (markers,
// password and control files, the copy index). No folder may bear one.
bool IsStoreFileName(std::string_view level);

// True when `name` (its last level) is the name of a folder link
// ("<name>.lnk"), which only an administrator makes.
bool IsLinkName(std::string_view name);

// CheckFolderPath: true when `path`, its links resolved, lies below the
// session's mailbox root, its shared root or the SharedRoot setting.
bool CheckFolderPath(const ClientContext& ctx, const std::string& path);

// True when `name` is INBOX's name ("inbox" in any case).
bool IsInboxName(std::string_view name);

}  // namespace orvel::imap4
