// A start or a stop that returns only once it has finished: the service
// runs, or it has stopped and its process has ended, or the time given has
// passed. The service-control command and the web manager's service page
// use them, so a state shown after them is the state the request reached.
#pragma once

#include <string_view>

#include "platform/service/service_types.h"

namespace orvel::platform {

// Starts the service and waits up to timeout_ms until it runs. An instance
// that has stopped but whose process has not yet ended is waited for
// first, then a new one is started. false with *error as StartService
// gives it (ERROR_SERVICE_ALREADY_RUNNING for a running service), or
// ERROR_SERVICE_REQUEST_TIMEOUT when it did not reach "running" in time;
// *status gets the last status seen.
bool StartServiceAndWait(std::string_view name, int timeout_ms, ServiceStatus* status,
                         DWORD* error = nullptr);

// Sends the stop and waits up to timeout_ms until the service has stopped
// and then up to timeout_ms until its process has ended, so that a start
// right after finds the service free. false with *error as ControlService
// gives it (ERROR_SERVICE_NOT_ACTIVE for a service that does not run), or
// ERROR_SERVICE_REQUEST_TIMEOUT (*status tells which wait ran out: still
// not stopped, or stopped with the process not yet ended).
bool StopServiceAndWait(std::string_view name, int timeout_ms, ServiceStatus* status, DWORD* error = nullptr);

}  // namespace orvel::platform
