// Registration of a service as an event-log source.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvel::common {

inline constexpr std::string_view kEventSourcesKey =
    "SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application";

// AddEventSource: creates "...\Eventlog\Application\<service_name>" with
// TypesSupported 7 and EventMessageFile (REG_EXPAND_SZ: the program's path
// with its extension replaced by, or extended with, ".dll"). An existing
// source is never changed (returns 0). Returns the store's error code, 0 on
// success; callers ignore it.
std::int32_t AddEventSource(std::string_view service_name);

}  // namespace orvel::common
