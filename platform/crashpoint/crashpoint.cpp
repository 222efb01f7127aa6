/*
 * Checks at a named point whether the environment asks this process to die there. CrashPoint walks
 * the comma-separated list afresh on each call, and a matching entry leads to Die, once
 * CountReaches agrees if the entry carries a count. The pass counts are the only state kept
 * between calls, and a mutex guards them.
 */
#include "platform/crashpoint/crashpoint.h"

#ifdef ORVEL_TEST_HOOKS

#include <unistd.h>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace orvel::platform {

namespace {
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// How often each counted point has been passed in this process.
bool CountReaches(std::string_view name, unsigned long wanted) {
  static std::mutex mutex;
  static std::map<std::string, unsigned long, std::less<>> passes;
  std::lock_guard<std::mutex> hold(mutex);
  auto it = passes.find(name);
  // Counting starts at 0 and the increment comes before the comparison, so the first pass is 1.
  if (it == passes.end()) it = passes.emplace(std::string(name), 0).first;
  return ++it->second == wanted;
}

[[noreturn]] void Die() {
  // As abrupt as a power cut: no destructors, no buffered output.
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);  // not reached
}
}  // namespace

void CrashPoint(std::string_view name) {
  const char* wanted = std::getenv("ORVEL_CRASH_POINT");
  if (wanted == nullptr || name.empty()) return;
  std::string_view list(wanted);
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view entry = Trim(list.substr(0, comma));
    unsigned long at = 1;
    bool counted = false;
    if (const std::size_t mark = entry.find('@'); mark != std::string_view::npos) {
      const std::string_view digits = entry.substr(mark + 1);
      const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), at);
      // The whole text after the @ must be a number above 0: "3x", "0" and an empty count are
      // rejected.
      counted = parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size() && at > 0;
      entry = entry.substr(0, mark);
      if (!counted) entry = {};  // a malformed count never fires
    }
    // The name is compared first, so CountReaches sees only passes of a point that a counted entry
    // names.
    if (!entry.empty() && entry == name && (!counted || CountReaches(name, at))) Die();
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace orvel::platform

#endif  // ORVEL_TEST_HOOKS
