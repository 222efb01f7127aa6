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
}

}  // namespace orvel::common
