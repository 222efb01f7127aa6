/*
 * Carries one connection over a socket, plain or through OpenSSL, and owns both the descriptor and
 * the TLS state. Attach takes the descriptor, AcceptTls puts TLS on top of it, and from then on
 * Read and Send go through the SSL object for as long as there is one. A negative fd_ means not
 * connected. The three ways of closing lead back to that state and free TLS before the descriptor,
 * so no SSL object is left with a closed one.
 */
#include "common/net_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include <cerrno>
#include <chrono>
#include <climits>

namespace orvel::common {

NetConnection::~NetConnection() { Close(); }

void NetConnection::Attach(int fd) {
  Close();
  fd_ = fd;
}

// The socket stays open: SSL_set_fd attaches the descriptor without handing over ownership, so
// SSL_free does not close it.
void NetConnection::FreeTls() {
  if (ssl_ != nullptr) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  ctx_.reset();
}

bool NetConnection::AcceptTls(SslCtxPtr ctx, std::string* error) {
  if (fd_ < 0 || !ctx) {
    if (error != nullptr) *error = "no connection or no context";
    return false;
  }
  FreeTls();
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
  const int rc = SSL_accept(ssl_);
  if (rc != 1) {
    if (error != nullptr) *error = "SSL_accept: " + TakeOpenSslError("handshake failed");
    SSL_shutdown(ssl_);
    FreeTls();
    return false;
  }
  return true;
}

void NetConnection::DropTls() { FreeTls(); }

std::string NetConnection::TlsDescription() const {
  if (ssl_ == nullptr) return {};
  return std::string("(version=") + SSL_get_version(ssl_) + ",cipher=" +
         SSL_CIPHER_get_name(SSL_get_current_cipher(ssl_)) + ")";
}

NetConnection::Wait NetConnection::WaitReadable(int timeout_seconds) const {
  if (fd_ < 0) return Wait::kFailed;
  // Bytes already decrypted sit in the SSL object, where poll cannot see them; without this test
  // the wait could time out with data at hand.
  if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return Wait::kReady;
  pollfd p{fd_, POLLIN, 0};
  // 30 becomes 30000 ms; 0, a negative number, or 2147483 and above becomes -1, poll's wait
  // without limit. The upper bound keeps the product within an int.
  const int timeout_ms =
      timeout_seconds > 0 && timeout_seconds < INT_MAX / 1000 ? timeout_seconds * 1000 : -1;
  for (;;) {
    const int rc = ::poll(&p, 1, timeout_ms);
    if (rc > 0) return Wait::kReady;  // readable, closed or in error: the read tells
    if (rc == 0) return Wait::kTimeout;
    if (errno != EINTR) return Wait::kFailed;
  }
}

long NetConnection::Read(char* buffer, std::size_t size) {
  // A size of 0 is refused because recv would answer it with 0, the result that stands for a
  // closed peer.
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

bool NetConnection::Send(std::string_view data) {
  if (fd_ < 0) return false;
  // One call may take only part of the data: of 10000 bytes, a send that accepts 4096 leaves 5904
  // for the next round.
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
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE, which
      // by default ends the process.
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
    SSL_shutdown(ssl_);
    ERR_clear_error();
  }
  ::shutdown(fd_, SHUT_WR);
  // Read until the peer closes, so that our close never turns into a reset
  // that could destroy the last reply before the peer has read it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(drain_ms);
  std::size_t drained = 0;
  char sink[4096];
  // The loop ends at the peer's close, an error, the deadline or 64 KiB, so a peer that keeps
  // sending cannot hold up the close. The bytes are thrown away as they arrive, without
  // decryption.
  while (drained < 64 * 1024) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) break;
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
  // Lingering for zero seconds makes close send a reset and discard unsent data; no shutdown comes
  // first, since that would begin an orderly end.
  linger off{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  ::close(fd_);
  fd_ = -1;
}

// A repeated call finds fd_ at -1 and does nothing, which lets Attach and the destructor call this
// in any state.
void NetConnection::Close() {
  if (fd_ < 0) return;
  FreeTls();
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace orvel::common
