/*
 * Carries a connection's bytes straight over the socket or through OpenSSL, with ssl_ deciding
 * which path a call takes. Attach takes over a descriptor, and AcceptTls may then put TLS on top
 * of it. Timed TLS steps share TlsStepUntil, which polls against one absolute deadline. Reads
 * return a positive count, 0 when the peer has closed, or -1 on failure. The three ways of closing
 * differ in what the peer sees, but each frees the TLS state before the descriptor and leaves fd_
 * at -1.
 */
#include "common/net/net_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include <cerrno>
#include <chrono>
#include <climits>

namespace orvel::common {

namespace {

// Milliseconds left until `deadline` for poll(): -1 without one, 0 when it
// has passed.
int PollTimeout(IoDeadline deadline) {
  if (!deadline) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  // The cast drops fractions: 0.4 ms left counts as 0, so a wait may end just under a millisecond
  // early.
  if (left.count() <= 0) return 0;
  // Capped because a value too large for int could turn negative, which poll() takes as "wait for
  // ever".
  return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

// The socket in non-blocking mode while an object of this class lives, so
// that OpenSSL hands back control whenever it waits for the peer and the
// wait can end at a deadline.
class NonBlocking {
 public:
  // If the flags cannot be read (-1), neither constructor nor destructor touches the socket; one
  // that was non-blocking already stays so.
  explicit NonBlocking(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
    if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  }
  ~NonBlocking() {
    if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) ::fcntl(fd_, F_SETFL, flags_);
  }
  NonBlocking(const NonBlocking&) = delete;
  NonBlocking& operator=(const NonBlocking&) = delete;

 private:
  int fd_;
  int flags_;
};

// Runs one OpenSSL step (`step` returns its result, as SSL_read or
// SSL_accept do) until it no longer waits for the socket, or the deadline
// passes (-1 with errno ETIMEDOUT). `why` receives SSL_get_error of the
// last result.
template <typename Step>
int TlsStepUntil(SSL* ssl, int fd, IoDeadline deadline, Step step, int& why) {
  // The destructor restores blocking mode on every return. Send depends on that: it treats an
  // SSL_write that would have to wait as a failure.
  const NonBlocking mode(fd);
  for (;;) {
    // Cleared before each step, so that ReadUntil can tell a plain end of the connection (errno 0)
    // from a real socket error.
    errno = 0;
    const int rc = step();
    if (rc > 0) return rc;
    why = SSL_get_error(ssl, rc);
    short events = 0;
    // The direction comes from OpenSSL, not from the kind of step: a TLS read may have to write
    // first, and the reverse.
    if (why == SSL_ERROR_WANT_READ) events = POLLIN;
    if (why == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    if (events == 0) return rc;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, PollTimeout(deadline));
    // The step is simply tried again; the deadline is absolute, so interruptions earn no extra
    // time.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (ready == 0) errno = ETIMEDOUT;
      return -1;
    }
  }
}

}  // namespace

IoDeadline DeadlineAfter(int seconds) {
  // Zero and negative values mean no limit. The steady clock keeps a deadline unaffected when the
  // system time is set.
  if (seconds <= 0) return std::nullopt;
  return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

NetConnection::~NetConnection() { Close(); }

void NetConnection::Attach(int fd) {
  Close();
  fd_ = fd;
}

// Sends nothing to the peer and leaves the socket open; a caller that wants a close_notify sent
// calls SSL_shutdown beforehand.
void NetConnection::FreeTls() {
  if (ssl_ != nullptr) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  ctx_.reset();
}

bool NetConnection::AcceptTls(SslCtxPtr ctx, std::string* error, IoDeadline deadline) {
  if (fd_ < 0 || !ctx) {
    if (error != nullptr) *error = "no connection or no context";
    return false;
  }
  FreeTls();
  // Errors left in this thread's OpenSSL queue could otherwise distort SSL_get_error and the
  // message reported.
  ERR_clear_error();
  ssl_ = SSL_new(ctx.get());
  if (ssl_ == nullptr) {
    if (error != nullptr) *error = "SSL_new: " + TakeOpenSslError("failed");
    return false;
  }
  ctx_ = std::move(ctx);
  if (SSL_set_fd(ssl_, fd_) != 1) {
    if (error != nullptr) *error = "SSL_set_fd: " + TakeOpenSslError("failed");
    FreeTls();
    return false;
  }
  int why = 0;
  // The deadline covers the whole handshake, not each exchange of messages in it.
  const int rc = TlsStepUntil(
      ssl_, fd_, deadline, [this] { return SSL_accept(ssl_); }, why);
  if (rc != 1) {
    if (error != nullptr) {
      *error =
          "SSL_accept: " + TakeOpenSslError(errno == ETIMEDOUT && why != SSL_ERROR_SSL ? "handshake timed out"
                                                                                       : "handshake failed");
    }
    SSL_shutdown(ssl_);
    FreeTls();
    return false;
  }
  return true;
}

void NetConnection::DropTls() { FreeTls(); }

std::string NetConnection::TlsDescription() const {
  if (ssl_ == nullptr) return {};
  // Gives, for example, "(version=TLSv1.3,cipher=TLS_AES_256_GCM_SHA384)".
  return std::string("(version=") + SSL_get_version(ssl_) +
         ",cipher=" + SSL_CIPHER_get_name(SSL_get_current_cipher(ssl_)) + ")";
}

NetConnection::Wait NetConnection::WaitReadable(int timeout_seconds) const {
  // Seconds from 2147483 (INT_MAX / 1000) upwards are treated like 0: the wait has no end.
  return WaitReadableUntil(timeout_seconds > 0 && timeout_seconds < INT_MAX / 1000
                               ? DeadlineAfter(timeout_seconds)
                               : IoDeadline());
}

bool NetConnection::HasBufferedInput() const { return ssl_ != nullptr && SSL_pending(ssl_) > 0; }

NetConnection::Wait NetConnection::WaitReadableUntil(IoDeadline deadline) const {
  if (fd_ < 0) return Wait::kFailed;
  // Must come before the poll: decrypted bytes held by OpenSSL are no longer in the socket, and
  // poll() could wait although input is there.
  if (HasBufferedInput()) return Wait::kReady;
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    const int rc = ::poll(&p, 1, PollTimeout(deadline));
    if (rc > 0) return Wait::kReady;  // readable, closed or in error: the read tells
    if (rc == 0) return Wait::kTimeout;
    if (errno != EINTR) return Wait::kFailed;
  }
}

long NetConnection::ReadUntil(char* buffer, std::size_t size, IoDeadline deadline) {
  // A readable socket may hold only part of a TLS record, so SSL_read needs the deadline too. A
  // plain recv returns whatever has arrived; there the deadline is not applied, and callers wait
  // with WaitReadableUntil first.
  if (ssl_ == nullptr || !deadline) return Read(buffer, size);
  if (fd_ < 0 || size == 0) return -1;
  const int want = size > INT_MAX ? INT_MAX : static_cast<int>(size);
  int why = 0;
  errno = 0;
  const int rc = TlsStepUntil(
      ssl_, fd_, deadline, [&] { return SSL_read(ssl_, buffer, want); }, why);
  if (rc > 0) return rc;
  // Saved at once, as the clean-up calls that follow may change errno.
  const int saved = errno;
  ERR_clear_error();
  if (why == SSL_ERROR_ZERO_RETURN) return 0;
  if (why == SSL_ERROR_SYSCALL && saved == 0) return 0;  // closed without close_notify
  errno = saved;
  return -1;
}

long NetConnection::Read(char* buffer, std::size_t size) {
  if (fd_ < 0 || size == 0) return -1;
  if (ssl_ != nullptr) {
    const int want = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const int rc = SSL_read(ssl_, buffer, want);
    if (rc > 0) return rc;
    const int why = SSL_get_error(ssl_, rc);
    ERR_clear_error();
    if (why == SSL_ERROR_ZERO_RETURN) return 0;
    if (why == SSL_ERROR_SYSCALL && errno == 0) return 0;  // closed without close_notify
    return -1;
  }
  for (;;) {
    const ssize_t rc = ::recv(fd_, buffer, size, 0);
    if (rc >= 0) return static_cast<long>(rc);
    if (errno != EINTR) return -1;
  }
}

// Loops over partial writes until all is handed over. On false, a part of `data` may already have
// gone out; empty data on an open connection succeeds without a write.
bool NetConnection::Send(std::string_view data) {
  if (fd_ < 0) return false;
  while (!data.empty()) {
    if (ssl_ != nullptr) {
      const int chunk = data.size() > INT_MAX ? INT_MAX : static_cast<int>(data.size());
      const int rc = SSL_write(ssl_, data.data(), chunk);
      if (rc <= 0) {
        ERR_clear_error();
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(rc));
    } else {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
      // would end the process.
      const ssize_t rc = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (rc < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(rc));
    }
  }
  return true;
}

void NetConnection::CloseGracefully(int drain_ms) {
  if (fd_ < 0) return;
  if (ssl_ != nullptr) {
    // Sends our close_notify without waiting for the peer's.
    SSL_shutdown(ssl_);
    ERR_clear_error();
  }
  ::shutdown(fd_, SHUT_WR);
  // Read until the peer closes, so that our close never turns into a reset
  // that could destroy the last reply before the peer has read it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(drain_ms);
  std::size_t drained = 0;
  char sink[4096];
  // Bounded in bytes as well as in time, so a peer that keeps sending cannot hold the close; the
  // total may pass 64 KiB by less than one buffer.
  while (drained < std::size_t{64} * 1024) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) break;
    // Read raw even under TLS, since the bytes are thrown away. MSG_DONTWAIT avoids blocking if
    // the readiness proves false; the loop then waits for the time left.
    const ssize_t got = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    drained += static_cast<std::size_t>(got);
  }
  FreeTls();
  ::close(fd_);
  fd_ = -1;
}

void NetConnection::CloseAbortive() {
  if (fd_ < 0) return;
  FreeTls();
  // Lingering switched on with zero seconds makes close() discard unsent data and reset the
  // connection.
  linger off{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  ::close(fd_);
  fd_ = -1;
}

void NetConnection::Close() {
  // Makes a second call do nothing, which the destructor and Attach rely on.
  if (fd_ < 0) return;
  FreeTls();
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace orvel::common
