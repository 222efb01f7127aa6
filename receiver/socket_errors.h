// The names under which the receiver's logs report socket errors (the
// names its administrators know from the original system's socket layer).
#pragma once

namespace orvel::receiver {

// "WSAEFAULT", "WSAEINVAL", "WSAEMFILE", "WSAEWOULDBLOCK",
// "WSAEINPROGRESS", "WSAENOTSOCK", "WSAEOPNOTSUPP", "WSAENETDOWN",
// "WSAENOBUFS" for the matching errno values; nullptr for any other.
const char* SocketErrorName(int errno_value);

// The names of a failed wait (poll): "WSAEINTR", "WSAEFAULT", "WSAEINVAL",
// "WSAENOTSOCK", "WSAENOBUFS"..., "WSA OTHER" for any other.
const char* WaitErrorName(int errno_value);

}  // namespace orvel::receiver
