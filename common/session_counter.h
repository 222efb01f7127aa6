// The count of open sessions of a service, checked against its limit and
// counted up in one step, so that clients arriving at the same moment can
// never pass the limit together.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orvel::common {

class SessionCounter {
 public:
  // Takes a place when fewer than `limit` sessions are open (limit 0: no
  // limit). true when the place was taken; the caller gives it back with
  // Leave() when the session ends.
  bool TryEnter(std::uint32_t limit);
  // Gives a place back (the count never goes below 0).
  void Leave();
  [[nodiscard]] std::uint32_t count() const { return count_.load(); }
  // Waits until no session is open, at most `limit`; true when none is.
  // A stopping service gives sessions that are closing (their log lines,
  // their mailbox lock) this time to finish before the process ends.
  bool WaitForNone(std::chrono::milliseconds limit);

 private:
  std::atomic<std::uint32_t> count_{0};
  std::mutex none_mutex_;
  std::condition_variable none_;
};

}  // namespace orvel::common
