// Process-wide values of a service program: which service it is, the debug
// flag, the stop flag, and the error code that error events save.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace orvel::common {

using DWORD = std::uint32_t;

// Debug ("-debug") mode: no status is reported and traces go to the console.
bool DebugMode();
void SetDebugMode(bool on);

// The stop flag: set once by ServiceStop, never cleared while the service
// runs. Every wait loop of the service (lock files, files, the spool wait)
// ends when it is set. The registry mirror's lock waits watch it too.
std::atomic<bool>& ServiceStopFlag();
bool ServiceStopping();

// The calling thread's last error (the numbers of platform/service and
// platform/registry results, or an errno value), as the error events save
// it.
DWORD LastErrorCode();
void SetLastErrorCode(DWORD code);

// The error saved by the last error event; the exit code of the final
// "stopped" report.
DWORD SavedErrorCode();
void SetSavedErrorCode(DWORD code);

// printf-style trace to the console, in debug mode only.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf-style output to the console whatever the mode (install, remove,
// usage texts).
void ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace orvel::common
