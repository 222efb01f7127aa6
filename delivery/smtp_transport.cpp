/*
 * Drives one non-blocking socket, plain or under TLS, through connect, optional handshake, reads
 * and writes. Connect() has to succeed first; once StartTls() has set ssl_, ReadSome() and
 * SendAll() go through OpenSSL instead of recv() and send(). Steps that would block wait in
 * WaitFor(), the TLS ones by way of TlsStep(), and are tried again when it returns kOk. The time
 * limit starts afresh with each wait, so a call that waits several times can last longer than
 * timeout_seconds.
 */
#include "delivery/smtp_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "delivery/agent_state.h"

namespace orvel::delivery {

bool IsServerName(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') return false;  // an address literal
  // inet_pton() needs a terminated string, which a string_view does not promise.
  const std::string text(host);
  in6_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) != 1 && inet_pton(AF_INET6, text.c_str(), &address) != 1;
}

namespace {

// The longest single wait, so that a stop is seen soon.
constexpr int kSliceMs = 100;

}  // namespace

SmtpTransport::~SmtpTransport() { Close(); }

// Leaves fd_ open, because SSL_set_fd() does not make the SSL object its owner. Does no harm when
// there is no TLS connection.
void SmtpTransport::FreeTls() {
  if (ssl_ != nullptr) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  ctx_.reset();
}

// Can be called repeatedly: fd_ is -1 after the first time. last_error_ is not touched, so the
// reason for a failure outlives the close.
void SmtpTransport::Close() {
  FreeTls();
  if (fd_ < 0) return;
  // On with zero seconds: close() discards unsent data instead of lingering over it.
  linger off{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  fd_ = -1;
}

// kOk means only that poll() reported something on the socket. A limit of zero or less waits until
// that, a stop or an error.
SmtpTransport::Io SmtpTransport::WaitFor(short events, int timeout_seconds) {
  const auto start = std::chrono::steady_clock::now();
  const long long limit_ms = timeout_seconds > 0 ? static_cast<long long>(timeout_seconds) * 1000 : -1;
  for (;;) {
    if (Stopping()) return Io::kStopped;
    int slice = kSliceMs;
    if (limit_ms >= 0) {
      const long long spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
              .count();
      if (spent >= limit_ms) {
        last_error_ = ETIMEDOUT;
        return Io::kTimeout;
      }
      // The last slice is cut to what remains: with a limit of 1000 ms and 950 spent, it is 50
      // instead of 100.
      if (limit_ms - spent < slice) slice = static_cast<int>(limit_ms - spent);
    }
    pollfd p{fd_, events, 0};
    const int rc = ::poll(&p, 1, slice);
    if (rc > 0) return Io::kOk;  // ready, closed or in error: the next step tells
    // An interrupted poll() or an elapsed slice goes round again, which checks the stop flag and
    // the limit.
    if (rc < 0 && errno != EINTR) {
      last_error_ = errno;
      return Io::kError;
    }
  }
}

SmtpTransport::Io SmtpTransport::Connect(const sockaddr* address, socklen_t size, const sockaddr* source,
                                         socklen_t source_size, int send_buffer, int timeout_seconds) {
  Close();
  last_error_ = 0;
  fd_ = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) {
    last_error_ = errno;
    return Io::kError;
  }
  if (send_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
  if (source != nullptr) {
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A source address that cannot be bound leaves the connection unbound.
    (void)::bind(fd_, source, source_size);
  }
  if (::connect(fd_, address, size) != 0) {
    if (errno != EINPROGRESS) {
      last_error_ = errno;
      Close();
      return Io::kError;
    }
    // Writable means the connect has finished, not that it succeeded; SO_ERROR below holds its
    // outcome.
    const Io waited = WaitFor(POLLOUT, timeout_seconds);
    if (waited != Io::kOk) {
      const int why = last_error_;
      Close();
      last_error_ = why;
      return waited;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      last_error_ = error != 0 ? error : errno;
      const int why = last_error_;
      Close();
      last_error_ = why;
      return Io::kError;
    }
  }
  return Io::kOk;
}

// Takes the result of the SSL call just made on ssl_. kOk means the socket is ready and the same
// call must be repeated, not that it is done. OpenSSL names the direction to wait for, as a read
// may need to write and a write to read.
SmtpTransport::Io SmtpTransport::TlsStep(int rc, int timeout_seconds) {
  switch (SSL_get_error(ssl_, rc)) {
    case SSL_ERROR_WANT_READ:
      return WaitFor(POLLIN, timeout_seconds);
    case SSL_ERROR_WANT_WRITE:
      return WaitFor(POLLOUT, timeout_seconds);
    case SSL_ERROR_ZERO_RETURN:
      // OpenSSL's error queue belongs to the thread, and SSL_get_error() looks into it; an entry
      // left behind could make a later call seem failed.
      ERR_clear_error();
      return Io::kClosed;
    case SSL_ERROR_SYSCALL:
      last_error_ = errno;
      ERR_clear_error();
      return errno == 0 ? Io::kClosed : Io::kError;
    default:
      ERR_clear_error();
      return Io::kError;
  }
}

SmtpTransport::Io SmtpTransport::StartTls(common::SslCtxPtr ctx, const std::string& host, int timeout_seconds,
                                          std::string* error) {
  if (fd_ < 0 || !ctx) {
    if (error != nullptr) *error = "SSL_CTX_new";
    return Io::kError;
  }
  FreeTls();
  ERR_clear_error();
  ssl_ = SSL_new(ctx.get());
  if (ssl_ == nullptr) {
    if (error != nullptr) *error = "SSL_new";
    return Io::kError;
  }
  ctx_ = std::move(ctx);
  if (SSL_set_fd(ssl_, fd_) != 1) {
    if (error != nullptr) *error = "SSL_new";
    FreeTls();
    return Io::kError;
  }
  // The server name goes into the hello only when it is a host name: an
  // address is no name there (RFC 6066).
  if (IsServerName(host)) SSL_set_tlsext_host_name(ssl_, host.c_str());
  for (;;) {
    const int rc = SSL_connect(ssl_);
    if (rc == 1) return Io::kOk;
    const Io next = TlsStep(rc, timeout_seconds);
    if (next != Io::kOk) {
      if (error != nullptr) *error = "SSL_connect";
      FreeTls();
      // A peer that closes in mid-handshake is a failure here, not an orderly end. The socket
      // itself stays open for the caller to close.
      return next == Io::kClosed ? Io::kError : next;
    }
  }
}

SmtpTransport::Io SmtpTransport::ReadSome(char* buffer, std::size_t size, int timeout_seconds,
                                          std::size_t& got) {
  got = 0;
  if (fd_ < 0 || size == 0) return Io::kError;
  // SSL_read() takes an int length.
  const int want = size > INT_MAX ? INT_MAX : static_cast<int>(size);
  for (;;) {
    if (ssl_ != nullptr) {
      // Bytes already decrypted sit inside OpenSSL where poll() cannot see them; waiting then
      // could stall with input at hand.
      if (SSL_pending(ssl_) == 0) {
        // Wait first, so the time limit holds even when OpenSSL has
        // nothing buffered.
        const Io waited = WaitFor(POLLIN, timeout_seconds);
        if (waited != Io::kOk) return waited;
      }
      const int rc = SSL_read(ssl_, buffer, want);
      if (rc > 0) {
        got = static_cast<std::size_t>(rc);
        return Io::kOk;
      }
      // Readable input may be only part of a TLS record and yield no data yet, so kOk leads to
      // another try.
      const Io next = TlsStep(rc, timeout_seconds);
      if (next != Io::kOk) return next;
      continue;
    }
    const Io waited = WaitFor(POLLIN, timeout_seconds);
    if (waited != Io::kOk) return waited;
    const ssize_t rc = ::recv(fd_, buffer, size, 0);
    if (rc > 0) {
      got = static_cast<std::size_t>(rc);
      return Io::kOk;
    }
    // The peer has finished sending. A zero size was refused above, so 0 has no other meaning
    // here.
    if (rc == 0) return Io::kClosed;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    last_error_ = errno;
    return Io::kError;
  }
}

// On any result but kOk, part of the data may already have been sent, and the caller is not told
// how much.
SmtpTransport::Io SmtpTransport::SendAll(std::string_view data, int timeout_seconds) {
  if (fd_ < 0) return Io::kError;
  while (!data.empty()) {
    if (Stopping()) return Io::kStopped;
    if (ssl_ != nullptr) {
      const int chunk = data.size() > INT_MAX ? INT_MAX : static_cast<int>(data.size());
      // After a wait, the retry passes the same pointer and length, as OpenSSL expects; data moves
      // on only when bytes were accepted.
      const int rc = SSL_write(ssl_, data.data(), chunk);
      if (rc > 0) {
        data.remove_prefix(static_cast<std::size_t>(rc));
        continue;
      }
      const Io next = TlsStep(rc, timeout_seconds);
      if (next != Io::kOk) return next == Io::kClosed ? Io::kError : next;
      continue;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE,
    // which would by default end the process.
    const ssize_t rc = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (rc >= 0) {
      data.remove_prefix(static_cast<std::size_t>(rc));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      last_error_ = errno;
      return Io::kError;
    }
    const Io waited = WaitFor(POLLOUT, timeout_seconds);
    if (waited != Io::kOk) return waited;
  }
  return Io::kOk;
}

}  // namespace orvel::delivery
