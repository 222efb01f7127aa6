// A manual-reset event (the services' stop event and the like): once set it
// stays set until reset, and its descriptor can be waited on with poll()
// together with sockets and pipes. Set() is async-signal-safe.
#pragma once

namespace orvel::platform {

class ManualEvent {
 public:
  ManualEvent();
  ~ManualEvent();
  ManualEvent(const ManualEvent&) = delete;
  ManualEvent& operator=(const ManualEvent&) = delete;

  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  void Set();
  void Reset();
  [[nodiscard]] bool IsSet() const;
  // Waits until the event is set or timeout_ms passes (< 0: no limit).
  // true when set. Not nodiscard: a caller may only pause.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  bool Wait(int timeout_ms) const;
  // Readable (POLLIN) while the event is set.
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace orvel::platform
