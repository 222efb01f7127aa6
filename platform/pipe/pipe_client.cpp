#include "platform/pipe/pipe_client.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "platform/net/tcp_connect.h"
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

bool WakeRemote(const std::string& host, const std::string& name, int timeout_ms) {
  unsigned short port = PipePort(name);
  if (port == 0) return false;
  // A partner lets in only the addresses it lists for this installation.
  return TcpConnectWithin(host, port, timeout_ms, PipeAddresses());
}

}  // namespace

bool WakePipe(std::string_view pipe_name, int timeout_ms) {
  PipeName parsed;
  if (!ParsePipeName(pipe_name, &parsed)) return false;
  if (IsLocalPipeHost(parsed.host)) return WakeLocal(parsed.name);
  return WakeRemote(parsed.host, parsed.name, timeout_ms > 0 ? timeout_ms : kPipeConnectTimeoutMs);
}

}  // namespace orvel::platform
