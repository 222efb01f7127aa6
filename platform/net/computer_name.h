// This machine's names. The computer name is the short host name (the host
// name up to its first dot): it names the per-computer folders of a spool
// that two machines share.
#pragma once

#include <string>

namespace orvel::platform {

// The host name as the system gives it (possibly with its domain); empty
// when it cannot be read.
std::string HostName();

// The computer name. In builds with test hooks, a non-empty
// ORVEL_COMPUTER_NAME stands for it, so that a test can run two
// installations with names of their own on one host.
std::string ComputerName();

}  // namespace orvel::platform
