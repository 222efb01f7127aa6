/*
 * Applies time-outs and one buffer size to a socket with setsockopt, leaving the present value
 * wherever a setting asks for nothing.
 */
#include "common/net/socket_options.h"

#include <sys/socket.h>
#include <sys/time.h>

#include "common/service/service_state.h"

namespace orvel::common {

namespace {

void SetTimeout(int fd, int option, std::uint32_t seconds) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(seconds);
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

}  // namespace

void SetSessionTimeouts(int fd, std::uint32_t send_seconds, std::uint32_t receive_seconds) {
  if (send_seconds != 0) SetTimeout(fd, SO_SNDTIMEO, send_seconds);
  if (receive_seconds != 0) SetTimeout(fd, SO_RCVTIMEO, receive_seconds);
}

bool SetSessionBuffer(int fd, const SocketBufferOption& buffer, std::uint32_t size) {
  // Nothing to set counts as success: 0 ends here, and so does 0x80000000, which reads as
  // -2147483648.
  if (static_cast<std::int32_t>(size) < 1) return true;
  const int wanted = static_cast<int>(size);
  if (::setsockopt(fd, SOL_SOCKET, buffer.option, &wanted, sizeof wanted) != 0) {
    DebugPrint("%s\n", buffer.error_text);
    return false;
  }
  // The size is read back because the system may grant another one: Linux doubles the request, so
  // 8192 shows as 16384 when its limits allow.
  int actual = 0;
  socklen_t length = sizeof actual;
  ::getsockopt(fd, SOL_SOCKET, buffer.option, &actual, &length);
  DebugPrint(buffer.size_format, actual);
  return true;
}

}  // namespace orvel::common
