/*
 * Maps errno values to Winsock-style names with two switches that return string literals, so the
 * caller has nothing to free.
 */
#include "common/net/socket_errors.h"

#include <cerrno>

namespace orvel::common {

const char* SocketErrorName(int errno_value) {
  switch (errno_value) {
    case EFAULT:
      return "WSAEFAULT";
    case EINVAL:
      return "WSAEINVAL";
    // A full descriptor table gives the same name whether it is the process's own (EMFILE) or the
    // system's (ENFILE).
    case EMFILE:
    case ENFILE:
      return "WSAEMFILE";
    case EAGAIN:
      return "WSAEWOULDBLOCK";
    case EINPROGRESS:
      return "WSAEINPROGRESS";
    case ENOTSOCK:
      return "WSAENOTSOCK";
    case EOPNOTSUPP:
      return "WSAEOPNOTSUPP";
    case ENETDOWN:
      return "WSAENETDOWN";
    case ENOBUFS:
    case ENOMEM:
      return "WSAENOBUFS";
    // Callers must test for null before printing: EINTR gives nullptr here but "WSAEINTR" from
    // WaitErrorName.
    default:
      return nullptr;
  }
}

const char* WaitErrorName(int errno_value) {
  switch (errno_value) {
    case EINTR:
      return "WSAEINTR";
    case EFAULT:
      return "WSAEFAULT";
    case EINVAL:
      return "WSAEINVAL";
    case EINPROGRESS:
      return "WSAEINPROGRESS";
    case ENOTSOCK:
      return "WSAENOTSOCK";
    case ENETDOWN:
      return "WSAENETDOWN";
    default:
      return "WSA OTHER";
  }
}

}  // namespace orvel::common
