// A write to a socket or pipe whose other end is gone (a client that
// closed first, a child that ended) raises SIGPIPE, which would end the
// whole process. While a SigpipeBlock lives, SIGPIPE is blocked for the
// calling thread, and one that the guarded writes raised is taken back
// when it ends; the write itself fails with EPIPE. For writes that cannot
// pass MSG_NOSIGNAL: TLS records written by the library, pipes.
#pragma once

#include <signal.h>

namespace orvel::platform {

class SigpipeBlock {
 public:
  SigpipeBlock();
  ~SigpipeBlock();
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_set_{};
  sigset_t old_set_{};
  bool was_pending_ = false;
};

}  // namespace orvel::platform
