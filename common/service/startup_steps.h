// The start-up steps the service programs share: waiting for a folder or
// the spool to become reachable, the control pipe with the stop event, the
// banner, and the listener's start.
//
// Order inside a service's start routine: settings read before the spool,
// CreateControlPipe (start-pending reports, then running), the spool wait,
// the remaining settings, WaitForFolder for the account-database and
// mailbox roots, the spool folders, then the loop of WaitControlPipe,
// PrintBanner and StartListener until the stop event is set.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/service/service_frame.h"

namespace orvel::platform {
class ManualEvent;
}

namespace orvel::common {

using DWORD = std::uint32_t;

// Raises the soft limit of open files to 2048 (or to the hard limit when
// that is lower): each session holds a socket and its files.
void RaiseOpenFileLimit();

// The spool root of a configured MailSpoolDir: an empty value takes the
// default, a default naming the original system folder becomes
// "%ORVEL_ROOT%/spool", leading "%NAME%" parts come from the environment, a
// relative path lies in `program_folder`, and the result ends with "/".
std::string ExpandSpoolRoot(std::string_view configured, std::string_view program_folder);

// The folder of the current service's program (its ImagePath), ending "/".
std::string ServiceProgramFolder();

// WaitForFolder: while the place that holds `folder` (its longest existing
// ancestor; a relative path lies in the program folder) cannot be listed,
// waits `pause` and tries again, giving up silently after `ready_drive_time`
// failed tries (at least one wait). The stop event ends the wait.
void WaitForFolder(std::string_view folder, DWORD ready_drive_time,
                   std::chrono::milliseconds pause = std::chrono::seconds(60));

// IsSpoolReady: 1 when the place that holds the configured spool can be
// listed and a probe file can be created (and is removed again) there;
// else 0. The probe is a new file of its own: nothing that exists is
// touched.
int IsSpoolReady(std::string_view configured_spool);
// The same for a spool root already worked out (ExpandSpoolRoot): what a
// running service tests before each pass, without reading its program
// folder from the settings again.
int IsSpoolRootReady(std::string_view spool_root);

// What sets one service's control pipe apart.
struct ControlPipeOptions {
  // The event number of "The named pipe could not be made.".
  DWORD pipe_failed_event = kEventPipeFailed;
  // Also listen on the pipe's TCP port, and let only these hosts (names or
  // addresses) wake the service from another machine.
  bool listen_tcp = false;
  std::vector<std::string> tcp_partners{};
};

// CreateControlPipe: reports start-pending before each step, creates the
// stop event and the control pipe "\\.\pipe\NAME" (a Unix socket that its
// owner and group may connect to), then reports running. 1 when all of it
// worked; 0 after a failed report, or after the event "The named pipe could
// not be made." when the pipe (or its TCP port, when asked for) cannot be
// made.
int CreateControlPipe(std::string_view pipe_name, const ControlPipeOptions& options = {});

// ListenControlPipeTcp: the control pipe made by CreateControlPipe also
// listens on its TCP port, for wake-ups from `partners` only: for a service
// that learns only after the spool wait that two machines share the spool.
// 1 when it listens; 0 after the event "The named pipe could not be made."
// (event number `pipe_failed_event`) when the port cannot be taken.
int ListenControlPipeTcp(const std::vector<std::string>& partners,
                         DWORD pipe_failed_event = kEventPipeFailed);

// Closes the control pipe and drops the stop event (end of the start
// routine).
void CloseControlPipe();

// The stop event: set by ServiceStop, waited for by the service loops.
void SignalStopEvent();
bool StopEventSet();
// The stop event itself, for a wait that polls it with sockets; nullptr
// before CreateControlPipe and after CloseControlPipe. Holding it keeps it
// valid.
std::shared_ptr<platform::ManualEvent> ServiceStopEvent();
// The control pipe's socket descriptor, by which a trace names the pipe;
// -1 without a pipe.
int ControlPipeDescriptor();

enum class ControlWait {
  kWoken,    // a process connected to the control pipe
  kTimeout,  // the time passed
  kStopped,  // the stop event is set
};
// Waits up to timeout_ms for a connection to the control pipe or the stop
// event. Without a pipe it waits for the stop event alone.
ControlWait WaitControlPipe(int timeout_ms);

// Sleeps `pause`, or less when the stop event is set (or, before there is
// one, the stop flag). true when the sleep ended because of a stop.
bool SleepUnlessStopped(std::chrono::milliseconds pause);

// The spool wait of the start routines: prints "Query work folder = [%s]\n",
// tests IsSpoolReady once a second (waiting on the control pipe between two
// tests), prints "Ready work folder = [%s]\n". false when the stop event
// ended the wait.
bool WaitUntilSpoolReady(std::string_view configured_spool);

// PrintBanner: in debug mode, the display name, the version label and the
// current mail date, separated by blanks, and a line end.
void PrintBanner();

// StartListener: probes that a listening socket of the family
// (`address_family` 0: IPv4, else IPv6) and port can be made, prints the
// system banner or "it failed.\n" (debug mode), then runs `listener` in
// every case and returns its result.
int StartListener(const std::function<int()>& listener, DWORD address_family, DWORD port);

}  // namespace orvel::common
