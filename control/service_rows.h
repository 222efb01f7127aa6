// The mail services' rows of the Services page (common/settings/mail_service_rows.h)
// and the state a row shows.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/settings/mail_service_rows.h"

namespace orvel::control {

using common::kServiceRowTable;
using common::kServicesKeyPrefix;
using common::ServiceRow;
inline constexpr std::string_view kEventSourceKeyPrefix =
    "SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\";

// What a row shows of its service.
enum class RowState {
  kMissing = -1,  // not installed, or the manager cannot say ("Add")
  kStopped = 0,
  kRunning = 1,
  kStartPending = 2,  // on its way: the row waits and is refreshed
  kStopPending = 3,
};

// The row state of an installed or missing service, asked of the service
// manager now.
RowState QueryRowState(std::string_view service);

}  // namespace orvel::control
