// Names shared by the list distribution and the list command processor: the
// key of a list, its name as the list's header lines and replies show it,
// and the domain those lines carry.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "delivery/rcp_info.h"
#include "platform/lock/file_lock.h"

namespace orvel::delivery {

// The key of the list `list` ("SOFTWARE\TRALM\ZEB\Lists\<name>"): the key
// of the whole address when it exists, else that of its local part, with
// the ReservedWords prefix before a reserved device name (the key its
// Members key lies under).
std::string ListKeyPath(std::string_view list);

// The list's name before its at sign, without a ReservedWords prefix.
std::string ListLocalName(std::string_view list);

// The domain of the address in hand (rcp.mTo), else rcp.mDomain.
std::string CurrentDomain(const RcpInfo& rcp);

// Takes the "$LockFile" of a work folder below the spool's lists folder,
// making the folder (again) as needed: the lists walk removes an empty
// work folder it holds. False only when the agent stops first.
bool LockListFolder(const std::filesystem::path& folder, platform::FileLock& lock);

}  // namespace orvel::delivery
