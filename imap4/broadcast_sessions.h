// The tree of broadcast session files in the spool
// ("reg/SOFTWARE/ORVEL/ZEB/Domain/Imap4Session"), through which sessions of
// one mailbox hand each other their untagged updates.
#pragma once

#include <filesystem>

namespace orvel::imap4 {

// The tree's root below the spool root.
std::filesystem::path BroadcastSessionRoot(const std::filesystem::path& spool_root);

// ClearBroadcastSessions: removes everything below the root (files left by
// sessions of an earlier run); the root itself stays.
void ClearBroadcastSessions(const std::filesystem::path& spool_root);

}  // namespace orvel::imap4
