// Console control handlers for programs run in a terminal ("-debug"):
// Ctrl+C (SIGINT) arrives as CTRL_C_EVENT and Ctrl+\ (SIGQUIT) as
// CTRL_BREAK_EVENT, on a thread of their own. Handlers are asked last added
// first; when none returns non-zero the signal's default action ends the
// process.
#pragma once

#include "platform/service/service_types.h"

namespace orvel::platform {

using ConsoleHandler = int (*)(DWORD ctrl_type);

// Adds (add true) or removes a handler. false when the signals cannot be
// routed.
bool SetConsoleCtrlHandler(ConsoleHandler handler, bool add);

}  // namespace orvel::platform
