// The four mail services the control panel installs and controls, in the
// order of the Services page's rows, and the state a row shows.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orvel::control {

inline constexpr std::string_view kServicesKeyPrefix = "SYSTEM\\CurrentControlSet\\Services\\";
inline constexpr std::string_view kEventSourceKeyPrefix =
    "SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\";

struct ServiceRow {
  std::string_view name;          // service name, also the row's label
  std::string_view display_name;  // given at installation
  std::string_view program;       // program file in the panel's folder
  std::uint32_t default_port;     // PortNo of its Parameters key
  // Services of an older edition in the same role: stopped before a start,
  // set to demand start when the row's service is first installed.
  std::array<std::string_view, 2> older;
};

inline constexpr std::array<ServiceRow, 4> kServiceRowTable = {{
    {"ORVLRS", "ORVEL SMTP Receiver", "orvlrs", 25, {"SMTPSVC", "VANTRC"}},
    {"ORVLDS", "ORVEL SMTP Delivry Agent", "orvlds", 25, {"VANTDL", ""}},
    {"ORVLPOP3S", "ORVEL POP3 Server", "orvlpop3s", 110, {"POP3S", ""}},
    {"ORVLIMAP4S", "ORVEL IMAP4rev1 Server", "orvlimap4s", 143, {"", ""}},
}};

// What a row shows of its service.
enum class RowState {
  kMissing = -1,     // not installed, or the manager cannot say ("Add")
  kStopped = 0,
  kRunning = 1,
  kStartPending = 2,  // on its way: the row waits and is refreshed
  kStopPending = 3,
};

// The row state of an installed or missing service, asked of the service
// manager now.
RowState QueryRowState(std::string_view service);

}  // namespace orvel::control
