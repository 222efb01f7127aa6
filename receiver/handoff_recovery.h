// What a receiver that died (killed, or stopped in the middle of a session)
// leaves behind, recovered when it starts again and before it listens.
//
// Only the work of a receiver that is gone is touched: the temp folder
// belongs to one receiver (one per computer while clustering), which holds
// the folder's lock (the file "<folder>.lck" beside it) for its whole
// life. A second receiver on the same temp folder finds the lock taken and
// recovers nothing, so it never removes messages still in flight.
//
// The client of an interrupted hand-off never got "250": the messages it
// left in the queue without their envelopes are removed (the client sends
// the mail again), never completed from work files that may be half
// written.
#pragma once

#include <filesystem>

#include "platform/lock/file_lock.h"

namespace orvel::receiver {

// The lock that makes `temp_folder` this process's for as long as `owner`
// holds it. False when another live receiver holds it.
bool TakeTempFolder(const std::filesystem::path& temp_folder, platform::FileLock& owner);

// For each envelope left in `temp_folder` (".RCP", or a notice's ".RC$")
// whose message reached the queue but whose envelope did not (no envelope
// and no claim of that name in the queue), the queued message is removed.
// The number removed.
int RecoverInterruptedHandoffs(const std::filesystem::path& temp_folder,
                               const std::filesystem::path& queue_folder);

}  // namespace orvel::receiver
