/*
 * Counts open sessions in an atomic total and, under address_mutex_, per address. A place must be
 * given back in the form it was taken, since only the address forms touch the map. The Leave that
 * brings the total to 0 wakes WaitForNone.
 */
#include "common/net/session_counter.h"

namespace orvel::common {

bool SessionCounter::TryEnter(std::uint32_t limit) {
  std::uint32_t now = count_.load();
  // A failed exchange reloads now, so the limit is tested again on the fresh count.
  do {
    if (limit != 0 && now >= limit) return false;
  } while (!count_.compare_exchange_weak(now, now + 1));
  return true;
}

bool SessionCounter::TryEnter(std::uint32_t limit, std::string_view address, std::uint32_t address_limit) {
  std::lock_guard<std::mutex> hold(address_mutex_);
  const auto it = by_address_.find(address);
  const std::uint32_t held = it == by_address_.end() ? 0 : it->second;
  if (address_limit != 0 && held >= address_limit) return false;
  // Taken before the map changes, so a refusal by either limit leaves both counts as they were.
  if (!TryEnter(limit)) return false;
  if (it == by_address_.end()) {
    by_address_.emplace(std::string(address), 1);
  } else {
    ++it->second;
  }
  return true;
}

void SessionCounter::Leave(std::string_view address) {
  {
    std::lock_guard<std::mutex> hold(address_mutex_);
    const auto it = by_address_.find(address);
    // Erasing at 0 keeps the map to addresses with open sessions.
    if (it != by_address_.end() && --it->second == 0) by_address_.erase(it);
  }
  Leave();
}

std::uint32_t SessionCounter::CountOf(std::string_view address) const {
  std::lock_guard<std::mutex> hold(address_mutex_);
  const auto it = by_address_.find(address);
  return it == by_address_.end() ? 0 : it->second;
}

void SessionCounter::Leave() {
  std::uint32_t now = count_.load();
  while (now > 0 && !count_.compare_exchange_weak(now, now - 1)) {
  }
  // now still holds the count before the exchange, so 1 means this call made it 0.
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
