// The count of open sessions of a service, checked against its limit and
// counted up in one step, so that clients arriving at the same moment can
// never pass the limit together. The sessions of each client address are
// counted too, so that one address cannot take every place.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace orvel::common {

class SessionCounter {
 public:
  // Takes a place when fewer than `limit` sessions are open (limit 0: no
  // limit). true when the place was taken; the caller gives it back with
  // Leave() when the session ends.
  bool TryEnter(std::uint32_t limit);
  // The same, and fewer than `address_limit` sessions of `address` must be
  // open (0: no such limit); Leave(address) gives this place back.
  bool TryEnter(std::uint32_t limit, std::string_view address, std::uint32_t address_limit);
  // Gives a place back (the count never goes below 0); with the address
  // the place was taken for.
  void Leave();
  void Leave(std::string_view address);
  // Open sessions of one client address.
  [[nodiscard]] std::uint32_t CountOf(std::string_view address) const;
  [[nodiscard]] std::uint32_t count() const { return count_.load(); }
  // Waits until no session is open, at most `limit`; true when none is.
  // A stopping service gives sessions that are closing (their log lines,
  // their mailbox lock) this time to finish before the process ends.
  bool WaitForNone(std::chrono::milliseconds limit);

 private:
  std::atomic<std::uint32_t> count_{0};
  mutable std::mutex address_mutex_;
  std::map<std::string, std::uint32_t, std::less<>> by_address_;
  std::mutex none_mutex_;
  std::condition_variable none_;
};

}  // namespace orvel::common
