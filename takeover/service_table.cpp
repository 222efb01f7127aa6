#include "takeover/service_table.h"

namespace orvel::takeover {

std::optional<ServiceCheck> ParseServiceCheck(std::string_view line) {
  if (line.empty()) return std::nullopt;
  ServiceCheck check;
  const std::size_t colon = line.find(':');
  check.service = std::string(line.substr(0, colon));
  if (colon == std::string_view::npos) return check;
  // A port is the decimal number after the colon; without digits there the
  // line names the service alone.
  std::string_view rest = line.substr(colon + 1);
  long port = 0;
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
    if (port <= 100000) port = port * 10 + (rest[digits] - '0');
    ++digits;
  }
  if (digits > 0) check.port = port;
  return check;
}

}  // namespace orvel::takeover
