// The SMTP client's side of one connection: a non-blocking socket and,
// after a handshake, its TLS connection. Every wait (connect, read, write,
// handshake) is a poll() in short slices that ends when the service's stop
// flag is set, so a peer that stalls never holds up a stop.
#pragma once

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "common/net/tls_context.h"

namespace orvel::delivery {

// True when `host` may name the server in the TLS hello: a host name, not
// an IPv4 or IPv6 address (nor an address literal in brackets).
bool IsServerName(std::string_view host);

class SmtpTransport {
 public:
  SmtpTransport() = default;
  ~SmtpTransport();
  SmtpTransport(const SmtpTransport&) = delete;
  SmtpTransport& operator=(const SmtpTransport&) = delete;

  enum class Io { kOk, kClosed, kTimeout, kStopped, kError };

  // Connects a new socket of `family` to the address (bound first to
  // `source` when given) within `timeout_seconds` (0: the system's limit).
  // kOk with the socket kept; otherwise the socket is closed and
  // last_error() tells why.
  Io Connect(const sockaddr* address, socklen_t size, const sockaddr* source, socklen_t source_size,
             int send_buffer, int timeout_seconds);

  [[nodiscard]] bool open() const { return fd_ >= 0; }
  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] bool tls() const { return ssl_ != nullptr; }
  // errno of the last failed step (0 when none).
  [[nodiscard]] int last_error() const { return last_error_; }

  // The TLS client handshake on the connected socket with `ctx` (kept for
  // the connection's life), naming `host` to the server when it is a host
  // name (IsServerName). On failure the
  // TLS objects are freed; *error tells the step.
  Io StartTls(common::SslCtxPtr ctx, const std::string& host, int timeout_seconds, std::string* error);

  // One read of at most `size` bytes, waiting up to `timeout_seconds` (0:
  // without limit) for input.
  Io ReadSome(char* buffer, std::size_t size, int timeout_seconds, std::size_t& got);

  // Sends all of `data` within `timeout_seconds` for each wait.
  Io SendAll(std::string_view data, int timeout_seconds);

  // Ends the connection at once (no lingering): frees TLS, shuts down both
  // directions, closes.
  void Close();

 private:
  // Waits for `events` on the socket up to `timeout_seconds`.
  Io WaitFor(short events, int timeout_seconds);
  Io TlsStep(int rc, int timeout_seconds);
  void FreeTls();

  int fd_ = -1;
  SSL* ssl_ = nullptr;
  common::SslCtxPtr ctx_;
  int last_error_ = 0;
};

}  // namespace orvel::delivery
