// The names under which the session servers' logs report socket and wait
// errors.
#pragma once

namespace orvel::common {

// "WSAEFAULT", "WSAEINVAL", "WSAEMFILE", "WSAEWOULDBLOCK",
// "WSAEINPROGRESS", "WSAENOTSOCK", "WSAEOPNOTSUPP", "WSAENETDOWN",
// "WSAENOBUFS" for the matching errno values; nullptr for any other.
const char* SocketErrorName(int errno_value);

// The names of a failed wait (poll): "WSAEINTR", "WSAEFAULT", "WSAEINVAL",
// "WSAEINPROGRESS", "WSAENOTSOCK", "WSAENETDOWN"; "WSA OTHER" for any other.
const char* WaitErrorName(int errno_value);

}  // namespace orvel::common
