/*
 * Keeps the event's state in the counter of an eventfd: above zero means set, and waiting only
 * polls, so it does not use the event up.
 */
#include "platform/pipe/manual_event.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace orvel::platform {

ManualEvent::ManualEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ManualEvent::~ManualEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void ManualEvent::Set() {
  // The counter stays above zero (readable) until Reset reads it.
  uint64_t one = 1;
  ssize_t ignored = ::write(fd_, &one, sizeof one);
  (void)ignored;
}

void ManualEvent::Reset() {
  uint64_t value;
  // Reading empties the whole counter, so one Reset undoes any number of Sets. On an unset event
  // the non-blocking read fails at once.
  ssize_t ignored = ::read(fd_, &value, sizeof value);
  (void)ignored;
}

bool ManualEvent::IsSet() const { return Wait(0); }

bool ManualEvent::Wait(int timeout_ms) const {
  // poll ignores a negative descriptor, so a wait without limit would never end.
  if (fd_ < 0) return false;
  pollfd p = {fd_, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p.revents & POLLIN) != 0;
  }
}

}  // namespace orvel::platform
