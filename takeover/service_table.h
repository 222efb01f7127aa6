// The service table svr.dat: one check per line, "NAME:PORT" (a further
// ":number" is read and ignored) or "NAME" alone. NAME is a service of this
// machine (ORVLRS ...).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel::takeover {

inline constexpr std::size_t kServiceLineLimit = 255;

struct ServiceCheck {
  std::string service;
  // The port to test; nullopt for a line with a service name alone.
  std::optional<long> port;
};

// nullopt for an empty line.
std::optional<ServiceCheck> ParseServiceCheck(std::string_view line);

}  // namespace orvel::takeover
