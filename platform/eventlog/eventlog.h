// The event log: one line per event in $ORVEL_ROOT/log/eventlog, copied to
// syslog (facility mail, ident = source) when /dev/log exists.
//
// Line format (LF-terminated):
//   <YYYY-MM-DD HH:MM:SS> <source> <type> <id> <strings joined by blanks>
// in local time; <type> is "error", "warning" or "information"; <id> is the
// event number (the low 16 bits of the event id, as event viewers show it).
// Control characters inside the strings are written as blanks, so an event
// is always exactly one line.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

enum class EventType : std::uint16_t {
  kError = 1,
  kWarning = 2,
  kInformation = 4,
};

// Writes one event. Safe to call from any thread. False when the event log
// file could not be written (syslog is best effort).
bool ReportEvent(std::string_view source, EventType type, std::uint32_t event_id,
                 const std::vector<std::string>& strings);

// The line ReportEvent writes (without its LF), for the given time.
std::string FormatEventLine(std::string_view source, EventType type, std::uint32_t event_id,
                            const std::vector<std::string>& strings, std::time_t when);

}  // namespace orvel::platform
