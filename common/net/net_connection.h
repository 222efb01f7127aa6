// One accepted client connection of a mail service: the socket and, once a
// handshake has succeeded, its TLS connection, through which every read and
// write then goes.
//
// Reads wait for input first (WaitReadable): text that TLS has already
// decrypted counts as input at once, because the socket itself may have
// nothing more to say while a whole command sits in OpenSSL's buffer.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/net/tls_context.h"

namespace orvel::common {

// A point in time by which a read or a handshake must be done; none: no
// limit.
using IoDeadline = std::optional<std::chrono::steady_clock::time_point>;

// The deadline `seconds` from now (none for 0).
IoDeadline DeadlineAfter(int seconds);

class NetConnection {
 public:
  NetConnection() = default;
  explicit NetConnection(int fd) : fd_(fd) {}
  ~NetConnection();
  NetConnection(const NetConnection&) = delete;
  NetConnection& operator=(const NetConnection&) = delete;

  // Takes over the socket `fd` (closing whatever the object held).
  void Attach(int fd);

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] bool open() const { return fd_ >= 0; }
  [[nodiscard]] bool tls() const { return ssl_ != nullptr; }
  [[nodiscard]] SSL* ssl() const { return ssl_; }

  // Server handshake on the socket with `ctx` (kept for the connection's
  // life). true: every read and write goes through TLS from now on. false:
  // the TLS objects are freed and the connection stays plain; *error (when
  // given) says why. A handshake not done by `deadline` fails, however
  // slowly the peer keeps sending.
  bool AcceptTls(SslCtxPtr ctx, std::string* error = nullptr, IoDeadline deadline = {});
  // Frees the TLS objects without a word to the peer.
  void DropTls();
  // "(version=%s,cipher=%s)" of the running TLS connection; empty without.
  [[nodiscard]] std::string TlsDescription() const;

  enum class Wait { kReady, kTimeout, kFailed };
  // Waits until input can be read: TLS data already decrypted, or the
  // socket readable. timeout_seconds 0 waits without limit.
  [[nodiscard]] Wait WaitReadable(int timeout_seconds) const;
  // The same, until `deadline`.
  [[nodiscard]] Wait WaitReadableUntil(IoDeadline deadline) const;
  // True when TLS holds decrypted input not read yet (the socket may then
  // stay silent however long a caller polls it).
  [[nodiscard]] bool HasBufferedInput() const;

  // One read of at most `size` bytes: the count (> 0), 0 when the peer
  // closed the connection, -1 when the read failed (a socket receive
  // time-out is a failure too; errno tells).
  long Read(char* buffer, std::size_t size);
  // The same, giving up at `deadline` (-1, errno ETIMEDOUT): over TLS also
  // while a record trickles in a byte at a time.
  long ReadUntil(char* buffer, std::size_t size, IoDeadline deadline);

  // Sends all of `data`. false when a write failed.
  bool Send(std::string_view data);

  // Ends the connection so that what was sent still reaches the peer: TLS
  // close_notify, end of our direction, then whatever the peer still sends
  // is read and dropped until it closes too, at most `drain_ms`
  // milliseconds and 64 KiB; then the socket is closed.
  void CloseGracefully(int drain_ms = 2000);
  // Ends the connection at once: the peer sees a reset, unsent data is
  // dropped.
  void CloseAbortive();
  // Closes without lingering either way (shut down both directions, close).
  void Close();

 private:
  void FreeTls();

  int fd_ = -1;
  SSL* ssl_ = nullptr;
  SslCtxPtr ctx_;
};

}  // namespace orvel::common
