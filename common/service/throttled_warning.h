// An event-log warning for a condition that can meet every message while it
// lasts, such as a full disk: written at most once per interval, so the
// operator learns of it without the event log filling up. The warnings left
// out are counted and the next one written says how many there were.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::common {

using DWORD = std::uint32_t;

// The warning of a message refused or deferred because a spool or mailbox
// file cannot be written.
inline constexpr DWORD kEventWriteRefused = 120;
// The warning of mail refused because the message counter shared by two
// machines cannot be locked.
inline constexpr DWORD kEventCounterLockFailed = 121;
inline constexpr std::chrono::minutes kWriteWarningInterval{10};

class ThrottledWarning {
 public:
  using Clock = std::chrono::steady_clock;

  ThrottledWarning(DWORD event_number, Clock::duration interval)
      : event_number_(event_number), interval_(interval) {}

  // Writes the warning `text` unless one was written less than an interval
  // ago. True when written.
  bool Report(std::string_view text) { return Report(text, Clock::now()); }
  bool Report(std::string_view text, Clock::time_point now);

  // For a warning whose text is fixed elsewhere: true when one is due now
  // (and counted as written), false when it is left out.
  bool Due(Clock::time_point now = Clock::now()) { return Take(now).has_value(); }

  // The text a report writes after `left_out` warnings were left out.
  static std::string Text(std::string_view text, std::uint64_t left_out);

 private:
  // The count left out since the last warning when one is due now.
  std::optional<std::uint64_t> Take(Clock::time_point now);

  const DWORD event_number_;
  const Clock::duration interval_;
  std::mutex mutex_;
  bool written_ = false;
  Clock::time_point last_{};
  std::uint64_t left_out_ = 0;
};

// The process's warning of refused writes (kEventWriteRefused, one per
// kWriteWarningInterval).
ThrottledWarning& WriteRefusedWarning();

// Whether the warning of a failed log write with this event number is due:
// once an interval (kWriteWarningInterval) however many lines fail, as a
// full log disk fails every line.
bool LogWriteWarningDue(DWORD event_number);

// A warning for a condition that lasts until the work succeeds again (a
// lock that cannot be taken, say): written once when the condition is
// first met, and again only after Clear() has seen it end.
class ConditionWarning {
 public:
  explicit ConditionWarning(DWORD event_number) : event_number_(event_number) {}

  // Writes the warning `text` unless it was written since the last Clear().
  // True when written.
  bool Report(std::string_view text);
  // The condition is over. True when it had been reported.
  bool Clear();

 private:
  const DWORD event_number_;
  std::mutex mutex_;
  bool raised_ = false;
};

}  // namespace orvel::common
