#pragma once

#include <string_view>

namespace orvel::platform {

// Writes all of `data` to the open descriptor, going on after short writes
// and interrupted calls. False on the first error (errno tells which) or
// when the descriptor takes no more bytes.
bool WriteAll(int fd, std::string_view data);

}  // namespace orvel::platform
