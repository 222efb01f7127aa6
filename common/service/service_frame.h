// The service frame every service program shares: the program entry with
// its options ("-install", "-remove", "-debug", "-version", after "-" or
// "/", any case), the service main handed to the service manager, the
// control handler, status and event-log reports, and the console mode.
//
// A program declares what sets it apart and hands its arguments over:
//
//   int main(int argc, char** argv) {
//     static const ServiceDefinition kReceiver = {
//         .service_name = "ORVLRS", .display_name = "ORVEL ESMTP Receiver",
//         .version_label = "(4.AG)", .stop_wait_hint = 5000,
//         .service_start = ServiceStart, .service_stop = ServiceStop};
//     return RunServiceProgram(kReceiver, argc, argv);
//   }
//
// `service_start` runs the service (it returns when the service has
// stopped); `service_stop` is called by the control handler after the
// stop-pending report and by the console handler on Ctrl+C.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/eventlog/eventlog.h"
#include "platform/service/service_types.h"

namespace orvel::common {

using DWORD = std::uint32_t;

inline constexpr DWORD kStartWaitHintMs = 3000;

// Event numbers the frame itself raises (the id is 0x40000000 plus these).
inline constexpr DWORD kEventDispatcherFailed = 200;
inline constexpr DWORD kEventSetStatusFailed = 201;
inline constexpr DWORD kEventPipeFailed = 202;
inline constexpr DWORD kEventReceiveLogFailed = 115;
inline constexpr DWORD kEventIdBase = 0x40000000;

struct ServiceDefinition {
  std::string service_name{};   // "ORVLRS": service and event source name
  std::string display_name{};   // "ORVEL ESMTP Receiver"
  std::string version_label{};  // "(4.AG)"
  DWORD stop_wait_hint = 5000;  // ms, reported with stop-pending

  void (*service_start)(DWORD argc, char** argv) = nullptr;
  void (*service_stop)() = nullptr;

  // Usage lines shown between the "-debug" and "-version" lines, each with
  // one "%s" for the program name (orvlds: "-encode").
  std::vector<std::string> extra_usage_lines{};
  // Options of the program's own (after "-" or "/"; the word without it),
  // asked before the frame's own words. Returns the exit status when it
  // handled the word, nullopt otherwise.
  std::function<std::optional<int>(std::string_view word, int argc, char** argv)> extra_option{};
  // "-install": the start type, and a chance to complete the record (the
  // watcher asks for a logon account). Returning false cancels the install.
  DWORD install_start_type = platform::SERVICE_DEMAND_START;
  std::function<bool(platform::ServiceConfig&)> prepare_install{};
  // The event number of a failed status report (the watcher uses 5).
  DWORD set_status_failed_event = kEventSetStatusFailed;
  // The event number when the dispatcher cannot start (the watcher uses 3).
  DWORD dispatcher_failed_event = kEventDispatcherFailed;
  // Event strings in the other order: the message first (the watcher).
  bool event_message_first = false;
};

// The definition RunServiceProgram was given (or SetCurrentService set).
const ServiceDefinition& CurrentService();
// Makes `definition` the process's service without running the program
// entry (tests, and programs that drive the frame's parts themselves).
void SetCurrentService(const ServiceDefinition& definition);

// The program entry. Returns the process's exit status: 0, or non-zero
// when "-install" or "-remove" failed or the dispatcher could not start.
int RunServiceProgram(const ServiceDefinition& definition, int argc, char** argv);

// Ends a session server's process with `status` once RunServiceProgram
// returned. Its connection threads are never waited for, so no destructor
// may run under their feet: the output is flushed and the process ends at
// once. A sanitizer build checks for leaks first (what the threads still
// hold is found on their stacks), as a normal exit would.
[[noreturn]] void EndServiceProcess(int status);

// ServiceMain: the service entry the dispatcher runs.
void ServiceMain(DWORD argc, char** argv);
// ServiceControlHandler: stop reports stop-pending and calls service_stop;
// any other control reports the current state again.
void ServiceControlHandler(DWORD control);

// ReportServiceStatus: non-zero on success; always 1 in debug mode. Stop is
// accepted in every state but start-pending; the check point counts up for
// pending states and is 0 for running and stopped.
int ReportServiceStatus(DWORD state, DWORD exit_code, DWORD wait_hint_ms);
// The state last reported (stopped before any report).
DWORD CurrentServiceState();

// ReportEventLog: one event with the id 0x40000000 + event_number and two
// strings: `format` with the service name for "%s" and the saved error for
// "%d" (at most 255 bytes), and `message`. An error event first saves the
// calling thread's last error (LastErrorCode).
void ReportEventLog(std::string_view message, DWORD event_number, std::string_view format,
                    platform::EventType type);

// InstallService / RemoveService: print their progress; true on success.
bool InstallService();
bool RemoveService();
// DebugService: runs service_start in this thread with Ctrl+C as stop.
void DebugService(DWORD argc, char** argv);
// ConsoleCtrlHandler: Ctrl+C and Ctrl+Break stop the service (1); other
// events are not handled (0).
int ConsoleCtrlHandler(DWORD ctrl_type);

// FormatLastError: "<text> (0x<code>)" for the calling thread's last error,
// "" when there is no text for it.
std::string FormatLastError();

// How long RemoveService keeps waiting for a service that reports
// stop-pending without moving its check point (beyond its wait hint).
inline constexpr int kRemoveStopSlackMs = 10000;

}  // namespace orvel::common
