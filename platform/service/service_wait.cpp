/*
 * Sends a start or stop request, then waits on the service's state and process, so that the caller
 * gets an outcome and not just an accepted request. Each wait gets the full timeout_ms, so a call
 * with two waits can last about twice that.
 */
#include "platform/service/service_wait.h"

#include "platform/service/service_manager.h"

namespace orvel::platform {

bool StartServiceAndWait(std::string_view name, int timeout_ms, ServiceStatus* status, DWORD* error) {
  DWORD code = 0;
  bool started = StartService(name, &code);
  // If the old instance is not stopping, or its process does not end in time, the first attempt's
  // ERROR_SERVICE_ALREADY_RUNNING is what the caller gets.
  if (!started && code == ERROR_SERVICE_ALREADY_RUNNING) {
    ServiceStatus now;
    if (QueryServiceStatus(name, &now) &&
        (now.dwCurrentState == SERVICE_STOPPED || now.dwCurrentState == SERVICE_STOP_PENDING) &&
        WaitForServiceProcessEnd(name, timeout_ms)) {
      started = StartService(name, &code);
    }
  }
  ServiceStatus last;
  if (started && !WaitForServiceState(name, SERVICE_RUNNING, timeout_ms, &last)) {
    started = false;
    code = ERROR_SERVICE_REQUEST_TIMEOUT;
  } else if (!started) {
    // A refused start never reached the wait that fills last, so the status is queried here.
    QueryServiceStatus(name, &last);
  }
  if (status != nullptr) *status = last;
  if (error != nullptr) *error = started ? 0 : code;
  return started;
}

bool StopServiceAndWait(std::string_view name, int timeout_ms, ServiceStatus* status, DWORD* error) {
  DWORD code = 0;
  ServiceStatus last;
  bool stopped = ControlService(name, SERVICE_CONTROL_STOP, &last, &code);
  if (stopped && (!WaitForServiceState(name, SERVICE_STOPPED, timeout_ms, &last) ||
                  !WaitForServiceProcessEnd(name, timeout_ms))) {
    stopped = false;
    code = ERROR_SERVICE_REQUEST_TIMEOUT;
  }
  if (status != nullptr) *status = last;
  if (error != nullptr) *error = stopped ? 0 : code;
  return stopped;
}

}  // namespace orvel::platform
