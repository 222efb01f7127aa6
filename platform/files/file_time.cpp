#include "platform/files/file_time.h"

namespace orvel::platform {

std::uint64_t FileTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return TimespecToFileTime(ts);
}

}  // namespace orvel::platform
