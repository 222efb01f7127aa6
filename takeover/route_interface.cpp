#include "takeover/route_interface.h"

namespace orvel::takeover {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next blank-separated word from `at`; empty at the end.
std::string_view NextWord(std::string_view text, std::size_t& at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  const std::size_t start = at;
  while (at < text.size() && !IsBlank(text[at])) ++at;
  return text.substr(start, at - start);
}

}  // namespace

std::vector<std::string> RouteQuery(std::string_view address) {
  return {"ip", "-4", "route", "get", std::string(address)};
}

std::string RouteDevice(std::string_view output) {
  // Only the route's own line: "cache" lines and the like follow it.
  output = output.substr(0, output.find('\n'));
  std::size_t at = 0;
  for (std::string_view word = NextWord(output, at); !word.empty(); word = NextWord(output, at)) {
    if (word == "dev") return std::string(NextWord(output, at));
  }
  return {};
}

}  // namespace orvel::takeover
