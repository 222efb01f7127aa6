/*
 * Asks the service manager for a service's current state and turns it into the state its row
 * shows; a failed query gives kMissing.
 */
#include "control/service_rows.h"

#include "platform/service/service_manager.h"

namespace orvel::control {

RowState QueryRowState(std::string_view service) {
  platform::ServiceStatus status;
  if (!platform::OpenSCManager() || !platform::QueryServiceStatus(service, &status)) {
    return RowState::kMissing;
  }
  switch (status.dwCurrentState) {
    case platform::SERVICE_STOPPED:
      return RowState::kStopped;
    case platform::SERVICE_RUNNING:
      return RowState::kRunning;
    case platform::SERVICE_START_PENDING:
      return RowState::kStartPending;
    case platform::SERVICE_STOP_PENDING:
      return RowState::kStopPending;
    // States without a row state of their own, such as paused, end here.
    default:
      return RowState::kMissing;
  }
}

}  // namespace orvel::control
