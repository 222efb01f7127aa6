// Socket settings every session server applies to an accepted connection
// before the greeting: the send and receive time-outs and one buffer size.
#pragma once

#include <cstdint>

namespace orvel::common {

// Sets SO_SNDTIMEO / SO_RCVTIMEO in seconds; 0 leaves that one unset.
void SetSessionTimeouts(int fd, std::uint32_t send_seconds, std::uint32_t receive_seconds);

// Which buffer a server sizes, with the debug texts it shows for it.
struct SocketBufferOption {
  int option;               // SO_SNDBUF or SO_RCVBUF
  const char* error_text;   // shown when the size is refused
  const char* size_format;  // shown with the size the system granted (%d)
};

// Sets the buffer when `size` read as a signed number is 1 or more (larger
// sizes from the settings wrap negative and leave the default). False when
// the system refuses the size: the caller ends the connection.
bool SetSessionBuffer(int fd, const SocketBufferOption& buffer, std::uint32_t size);

}  // namespace orvel::common
