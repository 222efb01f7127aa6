// The delivery agent's start routine, its main loop and its stop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvel::delivery {

using DWORD = std::uint32_t;

// ServiceStart: reads the settings, prepares the spool, recovers it, and
// runs the main loop: a pass starts on each connection to the control pipe
// "\\.\pipe\ORVEL VANTDL" and whenever Timeout seconds pass. Returns when
// the service stops.
void ServiceStart(DWORD argc, char** argv);

// ServiceStop: sets the stop flag and the stop event, waits for the workers
// to leave their messages, and runs the recovery once more.
void ServiceStop();

// IsActiveNode: 1 when `logical_ip` is empty or is one of the IPv4
// addresses the computer name resolves to.
int IsActiveNode(std::string_view computer_name, std::string_view logical_ip);

// The recovery steps of start and stop, each under its lock file of the
// exclusive folder (waiting at start, one attempt at stop).
void RunRecovery();

// The spool folders the agent uses, created at start.
void CreateSpoolFolders();

// The reporting host: GetLocalHostName, completed to a dotted name.
std::string WorkOutOwnHostName();

}  // namespace orvel::delivery
