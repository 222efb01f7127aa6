// The side of the service manager that lives inside a service program.
//
// A service program hands its service main to StartServiceCtrlDispatcher.
// When the service manager started the program (it passes the service's
// name in the environment variable ORVEL_SERVICE), the dispatcher takes the
// service's pid lock (one instance per service), runs the service main on a
// thread of its own with the service name as its only argument, and
// returns when the service main has returned. Run any other way it fails
// with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, as a service program started
// from a console does.
//
// Controls reach the handler registered with RegisterServiceCtrlHandler on
// a thread of their own: SIGTERM as SERVICE_CONTROL_STOP and SIGUSR1 as
// SERVICE_CONTROL_INTERROGATE (a stop is delivered only while the service
// accepts it). SetServiceStatus writes each report to run/<NAME>.status
// (status_file.h).
//
// RunServiceInConsole is the "-debug" form: the service main runs in the
// calling thread, Ctrl+C (SIGINT) reaches the handler as
// SERVICE_CONTROL_STOP, and SetServiceStatus reports nothing.
#pragma once

#include "platform/service/service_types.h"

namespace orvel::platform {

inline constexpr const char* kServiceEnvironmentVariable = "ORVEL_SERVICE";

using ServiceMainFunction = void (*)(DWORD argc, char** argv);
using HandlerFunction = void (*)(DWORD control);

struct ServiceTableEntry {
  const char* service_name;
  ServiceMainFunction service_proc;
};

// table ends with an entry whose name is null. false with *error:
// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT (not started as a service),
// ERROR_SERVICE_DOES_NOT_EXIST (the service is not in the table),
// ERROR_SERVICE_ALREADY_RUNNING (another instance holds the pid lock),
// ERROR_ACCESS_DENIED (run folder not writable).
bool StartServiceCtrlDispatcher(const ServiceTableEntry* table, DWORD* error = nullptr);

// Runs service_main(argc, argv) in the calling thread as a console program.
void RunServiceInConsole(const char* service_name, ServiceMainFunction service_main, DWORD argc, char** argv);

// Opaque; null on failure.
using ServiceStatusHandle = struct ServiceStatusRecord*;

// Registers the service's control handler. Null (with *error) outside the
// dispatcher and console mode, or for another service's name.
ServiceStatusHandle RegisterServiceCtrlHandler(const char* service_name, HandlerFunction handler,
                                               DWORD* error = nullptr);

// Reports the service's status. In console mode it reports nothing and
// succeeds. false with *error: ERROR_INVALID_HANDLE, ERROR_INVALID_DATA (no
// such state), ERROR_ACCESS_DENIED (the status file cannot be written).
bool SetServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status, DWORD* error = nullptr);

}  // namespace orvel::platform
