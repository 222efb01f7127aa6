// The service control manager: services are records in the registry store
// under "SYSTEM\CurrentControlSet\Services\<NAME>" (Type, Start,
// ErrorControl, ImagePath, DisplayName, DependOnService, ObjectName; the
// programs keep their settings in its "Parameters" key), and their
// processes meet the manager through the run files of status_file.h.
//
// A key counts as a service only when it has a "Type" value: settings
// imported into a key (its "Parameters") do not install a service.
//
// Every function takes the service name (compared without regard to case)
// and returns true on success; on failure *error (when given) gets the
// error number. Errors common to all: ERROR_INVALID_NAME (a name that
// cannot be a service name), ERROR_SERVICE_DOES_NOT_EXIST.
//
// Start types and dependencies are acted on by the boot start of the
// service-control command (tools/boot_order.h), which a system's init runs;
// StartService itself starts only the service named. The logon account (ObjectName) is
// recorded; a service runs as the account of whoever starts it, and the
// account's password is never stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service/service_types.h"

namespace orvel::platform {

inline constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
// How long StartService and ControlService wait for the service process.
inline constexpr int kServiceRequestTimeoutMs = 30000;

// Whether the manager's store can be reached (ERROR_ACCESS_DENIED if not).
bool OpenSCManager(DWORD* error = nullptr);

// Creates the record. ERROR_SERVICE_EXISTS when the service exists;
// ERROR_INVALID_PARAMETER for an empty image path or an unknown start type
// or error control. An empty display name stands for the service name.
bool CreateService(const ServiceConfig& config, DWORD* error = nullptr);

// Whether the service exists; *stored_name gets its name as stored.
bool OpenService(std::string_view name, std::string* stored_name = nullptr, DWORD* error = nullptr);

// Deletes the service's key with everything below it. A running service
// goes on running until it is stopped.
bool DeleteService(std::string_view name, DWORD* error = nullptr);

// Starts the service's program (ImagePath, no argument) detached and waits
// until it has entered the dispatcher. ERROR_SERVICE_ALREADY_RUNNING,
// ERROR_SERVICE_DISABLED, ERROR_FILE_NOT_FOUND / ERROR_ACCESS_DENIED /
// ERROR_BAD_EXE_FORMAT (the program cannot be run),
// ERROR_SERVICE_REQUEST_TIMEOUT (the program ended or did not enter the
// dispatcher in time).
bool StartService(std::string_view name, DWORD* error = nullptr);

// Sends SERVICE_CONTROL_STOP or SERVICE_CONTROL_INTERROGATE and waits until
// the service's handler has run; *status gets the status after it.
// ERROR_SERVICE_NOT_ACTIVE (not running), ERROR_SERVICE_CANNOT_ACCEPT_CTRL
// (the service does not accept the control in its current state),
// ERROR_INVALID_SERVICE_CONTROL (another control),
// ERROR_SERVICE_REQUEST_TIMEOUT.
bool ControlService(std::string_view name, DWORD control, ServiceStatus* status, DWORD* error = nullptr);

// The service's current status. A service whose process is gone is
// stopped; when it ended without reporting so, its exit code is
// ERROR_PROCESS_ABORTED.
bool QueryServiceStatus(std::string_view name, ServiceStatus* status, DWORD* error = nullptr);

// Polls the status until it reaches `state` or timeout_ms passes; true when
// reached. *status gets the last status seen.
bool WaitForServiceState(std::string_view name, DWORD state, int timeout_ms, ServiceStatus* status = nullptr);

// Waits up to timeout_ms until the service's process has ended: a service
// reports "stopped" a moment before its process lets go of the pid file,
// and until then a new instance cannot start. True when no process holds
// it (also for a service that does not exist).
bool WaitForServiceProcessEnd(std::string_view name, int timeout_ms);

bool QueryServiceConfig(std::string_view name, ServiceConfig* config, DWORD* error = nullptr);

// The names of every installed service, as stored, sorted by name without
// regard to case (keys below kServicesKey without a "Type" value, such as
// "Tcpip", are no services).
std::vector<std::string> EnumServices();

// Changes the given parts of the record (nullopt: leave as it is).
struct ServiceConfigChange {
  std::optional<DWORD> service_type;
  std::optional<DWORD> start_type;
  std::optional<DWORD> error_control;
  std::optional<std::string> image_path;
  std::optional<std::vector<std::string>> dependencies;
  std::optional<std::string> account;
  std::optional<std::string> display_name;
};
bool ChangeServiceConfig(std::string_view name, const ServiceConfigChange& change, DWORD* error = nullptr);

}  // namespace orvel::platform
