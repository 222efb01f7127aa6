#include "platform/crashpoint/crashpoint.h"

#ifdef ORVEL_TEST_HOOKS

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace orvel::platform {

namespace {
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

void CrashPoint(std::string_view name) {
  const char* wanted = std::getenv("ORVEL_CRASH_POINT");
  if (wanted == nullptr || name.empty()) return;
  std::string_view list(wanted);
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (Trim(list.substr(0, comma)) == name) {
      // As abrupt as a power cut: no destructors, no buffered output.
      ::kill(::getpid(), SIGKILL);
      ::_exit(137);  // not reached
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace orvel::platform

#endif  // ORVEL_TEST_HOOKS
