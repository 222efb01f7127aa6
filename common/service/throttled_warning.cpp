/*
 * Decides, under a mutex, whether a repeated warning is due or only counted, and writes the event
 * after that mutex is released. Report and Due both pass through Take, so they share one time
 * stamp and one count. LogWriteWarningDue keeps a separate throttle for each event number.
 */
#include "common/service/throttled_warning.h"

#include <map>
#include <memory>

#include "common/service/service_frame.h"

namespace orvel::common {

std::string ThrottledWarning::Text(std::string_view text, std::uint64_t left_out) {
  std::string out(text);
  if (left_out > 0) {
    out += " (" + std::to_string(left_out) + " more since the last warning)";
  }
  return out;
}

// With a ten-minute interval, calls at minutes 0, 3, 7 and 10 give 0, nothing, nothing and 2; the
// last is due because the comparison is strict.
std::optional<std::uint64_t> ThrottledWarning::Take(Clock::time_point now) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (written_ && now - last_ < interval_) {
    ++left_out_;
    return std::nullopt;
  }
  written_ = true;
  last_ = now;
  const std::uint64_t left_out = left_out_;
  left_out_ = 0;
  return left_out;
}

bool ThrottledWarning::Report(std::string_view text, Clock::time_point now) {
  const std::optional<std::uint64_t> left_out = Take(now);
  if (!left_out) return false;
  ReportEventLog(Text(text, *left_out), event_number_, "%s", platform::EventType::kWarning);
  return true;
}

bool ConditionWarning::Report(std::string_view text) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (raised_) return false;
    raised_ = true;
  }
  ReportEventLog(std::string(text), event_number_, "%s", platform::EventType::kError);
  return true;
}

bool ConditionWarning::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  const bool was = raised_;
  raised_ = false;
  return was;
}

bool LogWriteWarningDue(DWORD event_number) {
  static std::mutex mutex;
  static std::map<DWORD, std::unique_ptr<ThrottledWarning>> warnings;
  ThrottledWarning* warning = nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex);
    auto& slot = warnings[event_number];
    if (!slot) slot = std::make_unique<ThrottledWarning>(event_number, kWriteWarningInterval);
    // Usable after the lock is dropped: entries are never erased, and the throttle guards itself
    // with its own mutex.
    warning = slot.get();
  }
  return warning->Due();
}

ThrottledWarning& WriteRefusedWarning() {
  static ThrottledWarning warning(kEventWriteRefused, kWriteWarningInterval);
  return warning;
}

}  // namespace orvel::common
