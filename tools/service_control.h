// The service-control command orvlsc: starts, stops and queries installed
// services by name through the service manager, the way an administrator
// drives them from a shell. Installing and removing stay with each service
// program's own "-install" and "-remove".
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace orvel::tools {

// Exit statuses of the command.
inline constexpr int kControlOk = 0;
inline constexpr int kControlFailed = 1;  // the manager refused or failed
inline constexpr int kControlUsage = 2;   // unknown verb or missing name

// Runs one command line (the words after the program name):
//   start NAME...   start each service and wait until it runs
//   stop NAME...    stop each service and wait until it has stopped
//   query NAME...   print each service's state; 0 when all are running
//   config NAME auto|demand|disabled   set the service's start type
//   start-auto      start every automatic service after its dependencies
//                   (the boot start; see boot_order.h)
//   stop-all        stop every running service, dependants first
// Progress and results go to `out`, errors to `err`. A service that is
// already in the wanted state counts as success, so scripts can repeat a
// command safely.
int RunServiceControl(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace orvel::tools
