// The watcher's service routine: settings, the wake-up pipe (with its TCP
// port for the partner), the release of every watched address, then the
// loop of watch passes until the service stops, and the release again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::takeover {

// ServiceStart: runs on the service thread (service or "-debug") and
// returns when the service has stopped or could not start.
void ServiceStart(std::uint32_t argc, char** argv);

// ServiceStop: writes "Service Stoped.", sets the stop event and the stop
// flag; the pass and the loop notice them.
void ServiceStop();

// The partners of ipwatch.dat in `program_folder` (their names), the only
// hosts whose connections to the wake-up port wake the watcher.
std::vector<std::string> WatchPartners(const std::string& program_folder);

// The banner date: the mail date in local standard time.
std::string BannerText();

}  // namespace orvel::takeover
