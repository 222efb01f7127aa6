#include "kanji/buffer_io.h"

#include <pthread.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/files/fd_write.h"

namespace orvel::kanji {

namespace {

constexpr std::uint8_t kCr = '\r';
constexpr std::uint8_t kLf = '\n';

// Writing to a closed pipe or past the file size limit raises a signal whose
// default action ends the process. The converter must never end its caller,
// so the signals are held back for this thread while it writes and a pending
// one is consumed; the write then fails with EPIPE or EFBIG instead.
class QuietWriteSignals {
 public:
  QuietWriteSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigaddset(&set_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~QuietWriteSignals() {
    sigset_t pending;
    sigpending(&pending);
    for (int sig : {SIGPIPE, SIGXFSZ}) {
      if (sigismember(&pending, sig) == 1 && sigismember(&old_, sig) == 0) {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        const timespec zero{0, 0};
        while (sigtimedwait(&one, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  QuietWriteSignals(const QuietWriteSignals&) = delete;
  QuietWriteSignals& operator=(const QuietWriteSignals&) = delete;

 private:
  sigset_t set_;
  sigset_t old_;
};

void WriteAll(ConverterState& st, const std::uint8_t* data, std::size_t len) {
  if (st.failed || len == 0) return;
  QuietWriteSignals quiet;
  if (!platform::WriteAll(st.out_fd, std::string_view(reinterpret_cast<const char*>(data), len))) {
    // A console that takes no more simply loses the rest.
    if (st.ToStdout && isatty(st.out_fd)) return;
    st.Fail("CodeConvertor: Write error");
    return;
  }
  st.bytes_written += len;
  st.last_written = data[len - 1];
}

// Turns line ends into `mode`, carrying a trailing CR across blocks so that a
// CR LF split between two blocks still becomes one line end.
std::size_t ConvertLineEnds(ConverterState& st, const std::uint8_t* src, std::size_t len, std::uint8_t* dst) {
  std::size_t o = 0;
  for (std::size_t i = 0; i < len; ++i) {
    const std::uint8_t c = src[i];
    if (st.pending_cr && c == kLf) {
      st.pending_cr = false;
      continue;
    }
    st.pending_cr = (c == kCr);
    if (c == kCr || c == kLf) {
      switch (st.line_end_mode) {
        case LineEnd::kCrLf:
          dst[o++] = kCr;
          dst[o++] = kLf;
          break;
        case LineEnd::kLf:
          dst[o++] = kLf;
          break;
        default:
          dst[o++] = kCr;
          break;
      }
    } else {
      dst[o++] = c;
    }
  }
  return o;
}

}  // namespace

bool RefillInput(ConverterState& st) {
  if (st.in_fd < 0 || st.in_eof || st.failed) return false;
  st.in_pos = 0;
  st.in_end = 0;
  while (st.in_end < kBufferSize) {
    ssize_t n = read(st.in_fd, st.in_buf.data() + st.in_end, kBufferSize - st.in_end);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      st.Fail("CodeConvertor: Read error\n");
      st.in_end = 0;
      return false;
    }
    if (n == 0) {
      st.in_eof = true;
      break;
    }
    st.in_end += static_cast<std::size_t>(n);
  }
  return st.in_end > 0;
}

int NextInputByte(ConverterState& st) {
  if (st.pushed_back >= 0) {
    const int b = st.pushed_back;
    st.pushed_back = -1;
    return b;
  }
  if (st.failed) return -1;
  if (st.in_pos >= st.in_end && !RefillInput(st)) return -1;
  return st.in_buf[st.in_pos++];
}

void LookAgain(ConverterState& st, int b) { st.pushed_back = b; }

void PutOutputByte(ConverterState& st, std::uint8_t b) {
  if (st.failed) return;
  if (st.StringMode()) {
    if (st.out_pos + 1 >= kBufferSize) {  // keep room for the terminating zero
      st.Fail("CodeConvertor: Write error");
      return;
    }
  } else if (st.out_pos >= kBufferSize) {
    FlushOutput(st);
    if (st.failed) return;
  }
  st.out_buf[st.out_pos++] = b;
}

void FlushOutput(ConverterState& st) {
  if (st.StringMode() || st.failed) return;
  const std::size_t len = st.out_pos;
  st.out_pos = 0;
  if (st.line_end_mode == LineEnd::kKeep || st.line_end_buf.size() < kBufferSize) {
    WriteAll(st, st.out_buf.data(), len);
    return;
  }
  // CR LF output may double every byte, so take half a buffer at a time.
  const std::size_t step = st.line_end_mode == LineEnd::kCrLf ? kBufferSize / 2 : kBufferSize;
  for (std::size_t at = 0; at < len && !st.failed; at += step) {
    const std::size_t n = len - at < step ? len - at : step;
    const std::size_t o = ConvertLineEnds(st, st.out_buf.data() + at, n, st.line_end_buf.data());
    WriteAll(st, st.line_end_buf.data(), o);
  }
}

}  // namespace orvel::kanji
