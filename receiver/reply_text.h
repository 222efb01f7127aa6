// Replies that quote what the client sent quote at most 80 characters of it.
#pragma once

#include <string>
#include <string_view>

namespace orvel::receiver {

inline std::string QuotedInput(std::string_view text) {
  return std::string(text.substr(0, 80));
}

}  // namespace orvel::receiver
