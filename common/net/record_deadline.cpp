/*
 * Keeps a moving deadline for one record: the constructor sets it, each Credit moves it by the
 * time the bytes earned, and Until gives the earlier of it and the fixed cap.
 */
#include "common/net/record_deadline.h"

#include <algorithm>

namespace orvel::common {

using Clock = std::chrono::steady_clock;

RecordDeadline::RecordDeadline(const RecordLimits& limits)
    : timeout_(std::chrono::seconds(std::max(limits.timeout_seconds, 0))),
      min_data_rate_(limits.min_data_rate),
      deadline_(DeadlineAfter(limits.timeout_seconds)),
      cap_(limits.cap) {}

IoDeadline RecordDeadline::Until() const {
  if (!deadline_) return cap_;
  if (!cap_) return deadline_;
  return std::min(*deadline_, *cap_);
}

void RecordDeadline::Credit(std::size_t bytes) {
  if (!deadline_) return;
  const Clock::time_point longest = Clock::now() + timeout_;
  if (min_data_rate_ == 0) {
    deadline_ = longest;
    return;
  }
  // Nanoseconds per byte at the minimum rate; a read holds far fewer bytes
  // than would overflow the product.
  const auto earned = std::chrono::nanoseconds(
      static_cast<std::int64_t>(static_cast<std::uint64_t>(bytes) * 1'000'000'000ULL / min_data_rate_));
  // With a 60 s time-out and 1000 bytes per second, 5000 bytes add 5 s, but never beyond 60 s from
  // now.
  deadline_ = std::min(*deadline_ + std::chrono::duration_cast<Clock::duration>(earned), longest);
}

}  // namespace orvel::common
