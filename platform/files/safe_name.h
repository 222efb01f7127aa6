// Check for names from outside (account, domain, list, folder names ...)
// before they become a file name, a path component or a key name.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvel::platform {

struct SafeNameRules {
  std::size_t max_length = 255;      // in bytes; longer names are refused
  bool refuse_leading_dash = false;  // for names handed to a command
};

// True when `name` can stand as one path component without leaving its
// folder: not empty, not "." or "..", no "/" or "\", no NUL or other control
// character (bytes below 0x20 and 0x7F), at most `rules.max_length` bytes
// and, if asked, not beginning with "-". Bytes of 0x80 and above (UTF-8,
// Shift-JIS lead bytes) are allowed.
bool IsSafeName(std::string_view name, const SafeNameRules& rules = {});

}  // namespace orvel::platform
