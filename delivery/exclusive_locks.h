// The lock files of the spool's exclusive folder, through which the workers
// of one agent and the agents of machines sharing the spool keep out of each
// other's way: the claim of queue envelopes (rcp.lck), the decision to start
// workers (thread.lck), the retry walks and the recoveries (domain.lck,
// lists.lck, article.lck, retrydomain.lck, retrylists.lck, retry.lck), and
// one lock per retry unit. The MX queries and the MX cache need none: each
// query has its own sockets and cache entries appear whole.
#pragma once

#include <string>
#include <string_view>

#include "common/lists/list_archive.h"
#include "platform/lock/file_lock.h"

namespace orvel::delivery {

inline constexpr std::string_view kRcpLock = "rcp.lck";
inline constexpr std::string_view kThreadLock = "thread.lck";
inline constexpr std::string_view kListsLock = "lists.lck";
inline constexpr std::string_view kArticleLock = common::kArticleLockName;
inline constexpr std::string_view kDomainLock = "domain.lck";
inline constexpr std::string_view kRetryDomainLock = "retrydomain.lck";
inline constexpr std::string_view kRetryListsLock = "retrylists.lck";
inline constexpr std::string_view kRetryLock = "retry.lck";

// ScrambleBegin: takes the lock file at `path`. With `single` set, or when
// the stop flag is set, one failed attempt gives 0; otherwise one attempt
// and then up to GetRCPWait more, each waiting up to 1 ms for the holder to
// let go (without limit when GetRCPWait is 0), ending when the stop flag is
// set. 1 with the lock held.
// The lock files the passes take again and again are kept open by the
// process (platform::KeptLock); others are opened for each hold.
int ScrambleBegin(platform::FileLock& lock, const std::string& path, bool single);
int ScrambleBegin(platform::KeptLock& lock, const std::string& path, bool single);

// ScrambleRCP: the same on rcp.lck, always counted by GetRCPWait.
int ScrambleRCP(platform::KeptLock& lock);

// Waits for a lock of the exclusive folder until it is taken or the stop
// flag is set (the start-up recovery); 1 when taken.
int TakeLockUntilStop(platform::FileLock& lock, std::string_view name);

// The lock of one retry unit, held by whoever creates, moves or cleans up
// its files (SetRetry, the domains walk, the recoveries). `wait` waits
// until the stop flag; otherwise one attempt.
bool LockRetryUnit(platform::FileLock& lock, std::string_view unit, bool wait);
// Releases it and removes its lock file.
void UnlockRetryUnit(platform::FileLock& lock);

}  // namespace orvel::delivery
