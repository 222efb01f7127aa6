/*
 * Blocks SIGPIPE in the constructor and restores the thread's old mask in the destructor, which
 * must therefore run on the same thread.
 */
#include "platform/net/no_sigpipe.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace orvel::platform {

SigpipeBlock::SigpipeBlock() {
  sigemptyset(&pipe_set_);
  sigaddset(&pipe_set_, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_set_);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  // A signal already pending here was not raised by the guarded writes, so the destructor leaves
  // it pending.
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
}

SigpipeBlock::~SigpipeBlock() {
  // Keeps the guarded write's error readable after the block ends.
  const int saved = errno;
  if (!was_pending_) {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      const timespec zero = {0, 0};
      // The zero time-out takes the pending signal without waiting. This must precede restoring
      // the mask, which could otherwise deliver it.
      while (sigtimedwait(&pipe_set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set_, nullptr);
  errno = saved;
}

}  // namespace orvel::platform
