#include "common/session_counter.h"

namespace orvel::common {

bool SessionCounter::TryEnter(std::uint32_t limit) {
  std::uint32_t now = count_.load();
  do {
    if (limit != 0 && now >= limit) return false;
  } while (!count_.compare_exchange_weak(now, now + 1));
  return true;
}

void SessionCounter::Leave() {
  std::uint32_t now = count_.load();
  while (now > 0 && !count_.compare_exchange_weak(now, now - 1)) {
  }
  if (now == 1) {
    // Taken and let go so that a waiter between its check and its wait
    // cannot miss the wake-up.
    { std::lock_guard<std::mutex> hold(none_mutex_); }
    none_.notify_all();
  }
}

bool SessionCounter::WaitForNone(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(none_mutex_);
  return none_.wait_for(hold, limit, [this] { return count_.load() == 0; });
}

}  // namespace orvel::common
