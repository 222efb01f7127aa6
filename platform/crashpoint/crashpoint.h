// Named crash points for crash-safety tests. In builds with test hooks,
// CrashPoint("name") kills the process at once with SIGKILL (no clean-up,
// as a power cut would) when the environment variable ORVEL_CRASH_POINT is
// that name or a comma-separated list holding it; otherwise it does nothing.
// An entry "name@N" kills only at the N-th time this process passes the
// point, so a test can let some work finish first without racing it.
#pragma once

#include <string_view>

namespace orvel::platform {

#ifdef ORVEL_TEST_HOOKS
void CrashPoint(std::string_view name);
#else
inline void CrashPoint(std::string_view) {}
#endif

}  // namespace orvel::platform
