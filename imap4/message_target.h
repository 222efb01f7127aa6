// The folder that APPEND and COPY put new messages into: which names may
// take messages, the refusals, and what the session and the other
// sessions learn of the new messages.
#pragma once

#include <string>
#include <string_view>

#include "imap4/client_context.h"
#include "imap4/folder_lock.h"
#include "imap4/folder_name.h"

namespace orvel::imap4 {

enum class TargetState {
  kWritable,
  kMissing,     // no such folder: the client may create it and try again
  kNotAllowed,  // the mailbox root itself, a name the store refuses, a
                // shared folder without the write right
};

// The folder `name` names as the target of a new message.
TargetState ResolveTargetFolder(const ClientContext& ctx, std::string_view name, ResolvedFolder& folder);

// The tagged refusal of a target that is not writable: "NO [TRYCREATE]" for
// a missing folder, "NO <command> doesn't have right" otherwise.
std::string TargetRefusal(const ClientContext& ctx, TargetState state);

// "<tag> NO <command> failed: <why>".
std::string StoreFailedReply(const ClientContext& ctx, std::string_view why);

// The end of a command that put new messages into `folder`, whose lock
// `lock` still holds: when the session has the folder selected, its view
// is brought up to date (EXISTS, RECENT sent); the lock is let go, the
// other sessions are told (AnnounceNewMessages) and the tagged OK is
// composed.
// `code`, when given, is the response code of the tagged OK ("APPENDUID
// ...").
void CompleteNewMessages(ClientContext& ctx, const std::string& folder, FolderLock& lock,
                         std::string_view code = {});

// The refusal of a target folder that has no UID left for the new
// messages: "<tag> NO [LIMIT] <command> failed: ...".
std::string UidsExhaustedReply(const ClientContext& ctx);

// The hand-over point for the other sessions that have `folder` selected:
// they learn of the new messages from here (EXISTS at the end of their
// next command, at once while idling).
void AnnounceNewMessages(ClientContext& ctx, const std::string& folder);

}  // namespace orvel::imap4
