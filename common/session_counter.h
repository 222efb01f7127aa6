// The count of open sessions of a service, checked against its limit and
// counted up in one step, so that clients arriving at the same moment can
// never pass the limit together.
#pragma once

#include <atomic>
#include <cstdint>

namespace orvel::common {

class SessionCounter {
 public:
  // Takes a place when fewer than `limit` sessions are open (limit 0: no
  // limit). true when the place was taken; the caller gives it back with
  // Leave() when the session ends.
  bool TryEnter(std::uint32_t limit);
  // Gives a place back (the count never goes below 0).
  void Leave();
  std::uint32_t count() const { return count_.load(); }

 private:
  std::atomic<std::uint32_t> count_{0};
};

}  // namespace orvel::common
