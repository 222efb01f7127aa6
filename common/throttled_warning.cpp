/*
 * Writes a recurring warning to the event log at most once per interval and counts the calls held
 * back, so that the next warning written can state their number.
 */
#include "common/throttled_warning.h"

#include "common/service_frame.h"

namespace orvel::common {

std::string ThrottledWarning::Text(std::string_view text, std::uint64_t left_out) {
  std::string out(text);
  if (left_out > 0) {
    out += " (" + std::to_string(left_out) + " more since the last warning)";
  }
  return out;
}

bool ThrottledWarning::Report(std::string_view text, Clock::time_point now) {
  std::uint64_t left_out = 0;
  {
    // The lock covers only the decision and the counters; the event log is written after it is
    // released.
    std::lock_guard<std::mutex> hold(mutex_);
    if (written_ && now - last_ < interval_) {
      ++left_out_;
      return false;
    }
    written_ = true;
    last_ = now;
    left_out = left_out_;
    left_out_ = 0;
  }
  ReportEventLog(Text(text, left_out), event_number_, "%s", platform::EventType::kWarning);
  return true;
}

ThrottledWarning& WriteRefusedWarning() {
  static ThrottledWarning warning(kEventWriteRefused, kWriteWarningInterval);
  return warning;
}

}  // namespace orvel::common
