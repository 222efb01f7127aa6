/*
 * Tests whether a port accepts connections. TcpConnectWithin resolves the host and hands each
 * address to ConnectWithin with the time that is left; that opens a socket, lets BindSource choose
 * the local address, and closes the socket again whatever the outcome.
 */
#include "platform/net/tcp_connect.h"

#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace orvel::platform {
namespace {

// Binds `fd` to the first of `sources` of `family`; true when there is none
// or the bind worked.
bool BindSource(int fd, int family, const std::vector<std::string>& sources) {
  for (const std::string& source : sources) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    // With AI_NUMERICHOST and the family hint, a source of the other family fails here without a
    // name lookup and is passed over. The first one that fits decides: if its bind fails, later
    // sources are not tried.
    if (getaddrinfo(source.c_str(), nullptr, &hints, &found) != 0) continue;
    const bool bound = ::bind(fd, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    return bound;
  }
  return true;
}

bool ConnectWithin(const addrinfo* a, int timeout_ms, const std::vector<std::string>& sources) {
  // Non-blocking, so that connect returns at once and poll below can limit the wait.
  int fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (!BindSource(fd, a->ai_family, sources)) {
    ::close(fd);
    return false;
  }
  if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p = {fd, POLLOUT, 0};
    int r;
    do {
      r = ::poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    // The socket becomes writable when the attempt ends, whether it succeeded or failed; SO_ERROR
    // tells which. A result of 0 is the time-out and leaves ok false.
    if (r > 0) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool TcpConnectWithin(std::string_view host, unsigned short port, int timeout_ms,
                      const std::vector<std::string>& sources) {
  const std::string name(host);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return false;
  using Clock = std::chrono::steady_clock;
  // One deadline serves all addresses: with 3000 ms, if the first address uses 1000, the second
  // gets about 2000.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool ok = false;
  for (addrinfo* a = list; a != nullptr && !ok; a = a->ai_next) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Also keeps a negative value from poll, which would take it as no limit. A time-out of 0 or
    // less thus tries no address.
    if (left <= 0) break;
    ok = ConnectWithin(a, static_cast<int>(left), sources);
  }
  freeaddrinfo(list);
  return ok;
}

}  // namespace orvel::platform
