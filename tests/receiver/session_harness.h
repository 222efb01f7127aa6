// A session of the receiver driven in-process: the context's connection is
// one end of a socket pair, the test is the client at the other end, and
// each exchange returns the bytes the session sent, exactly.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "receiver/client_context.h"
#include "receiver/receiver_settings.h"
#include "receiver/smtp_session.h"

namespace orvel::test {

class SessionHarness {
 public:
  SessionHarness() {
    int fds[2] = {-1, -1};
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    ctx.connection.Attach(fds[0]);
    peer_ = fds[1];
    ctx.local_name = "mx.example.test";
    ctx.client_address_text = "192.0.2.7";
    ctx.local_address_text = "192.0.2.1";
    ctx.tag = 1;
  }
  ~SessionHarness() {
    if (peer_ >= 0) ::close(peer_);
  }
  SessionHarness(const SessionHarness&) = delete;
  SessionHarness& operator=(const SessionHarness&) = delete;

  // Settings for a test: the defaults of an empty store, short time-out.
  static receiver::ReceiverSettings& FreshSettings() {
    receiver::ReceiverSettings& s = receiver::MutableSettings();
    s = receiver::DefaultSettings();
    s.timeout = 5;
    return s;
  }

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Everything the session has sent so far.
  std::string Received() {
    std::string out;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

  // Sends `line`, lets the session read and handle it, returns its answer.
  // dispatch_result gets SMTPDispatch's result (-1: no line was read).
  std::string Exchange(std::string_view line, int* dispatch_result = nullptr) {
    Send(line);
    int result = -1;
    if (receiver::get_reply(ctx, 0) != 0) result = receiver::SMTPDispatch(ctx);
    if (dispatch_result != nullptr) *dispatch_result = result;
    return Received();
  }

  int peer() const { return peer_; }

  void ClosePeer() {
    ::close(peer_);
    peer_ = -1;
  }

  receiver::ClientContext ctx;

 private:
  int peer_ = -1;
};

}  // namespace orvel::test
