// At most one copy of a windowed program per installation: the copy that
// holds the lock file "<program>.lock" in the run folder. The kernel drops
// the lock when the holder ends, however it ends.
#pragma once

#include <string_view>

#include "platform/lock/file_lock.h"

namespace orvel::gui {

// The held lock, or a lock that is not held (held() false) when another
// copy runs or the lock file cannot be made.
platform::FileLock HoldSingleInstance(std::string_view program);

}  // namespace orvel::gui
