#include "platform/pipe/pipe_client.h"

#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/pipe/pipe_name.h"

namespace orvel::platform {
namespace {

bool WakeLocal(const std::string& name) {
  std::string path = PipeSocketPath(name).string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // A Unix socket connect does not wait: it is accepted into the server's
  // queue, refused (no server), or fails at once when the queue is full (a
  // busy pipe; the waiting connections wake the server anyway).
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  ::close(fd);
  return rc == 0;
}

bool ConnectWithin(const addrinfo* a, int timeout_ms) {
  int fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p = {fd, POLLOUT, 0};
    int r;
    do {
      r = ::poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r > 0) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return ok;
}

bool WakeRemote(const std::string& host, const std::string& name, int timeout_ms) {
  unsigned short port = PipePort(name);
  if (port == 0) return false;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return false;
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool ok = false;
  for (addrinfo* a = list; a != nullptr && !ok; a = a->ai_next) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    ok = ConnectWithin(a, static_cast<int>(left));
  }
  freeaddrinfo(list);
  return ok;
}

}  // namespace

bool WakePipe(std::string_view pipe_name, int timeout_ms) {
  PipeName parsed;
  if (!ParsePipeName(pipe_name, &parsed)) return false;
  if (IsLocalPipeHost(parsed.host)) return WakeLocal(parsed.name);
  return WakeRemote(parsed.host, parsed.name, timeout_ms > 0 ? timeout_ms : kPipeConnectTimeoutMs);
}

}  // namespace orvel::platform
