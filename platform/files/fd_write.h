#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace orvel::platform {

// Writes all of `data` to the open descriptor, going on after short writes
// and interrupted calls. False on the first error (errno tells which) or
// when the descriptor takes no more bytes.
bool WriteAll(int fd, std::string_view data);

// Reads the open file from `offset` to its end into `out` (pread: the
// descriptor's position stays). False on a read error.
bool ReadAllFrom(int fd, off_t offset, std::string& out);

}  // namespace orvel::platform
