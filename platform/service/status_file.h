// The run files through which a service process and the service manager
// meet, in $ORVEL_ROOT/run:
//
//   <NAME>.pid     the service process's pid and one LF. The process holds
//                  an exclusive lock on it (F_OFD_SETLK) while it runs, so
//                  "locked" means "an instance is alive" whatever the pid
//                  says, and a second instance cannot start. The file stays
//                  when the service ends.
//   <NAME>.status  the last status the service reported, replaced
//                  atomically at every report. One "key=value" line each
//                  (LF), unknown keys ignored:
//                    state=4 running       current state (number, name)
//                    controls_accepted=1
//                    win32_exit_code=0
//                    service_exit_code=0
//                    check_point=0
//                    wait_hint=0
//                    pid=1234
//                    controls_handled=2    controls the service has handled
//   <NAME>.start   lock held by the service manager while it starts the
//                  service, until the new process has taken the pid lock.
//
// Only the service manager and the dispatcher use these files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/service/service_types.h"

namespace orvel::platform {

struct StatusRecord {
  ServiceStatus status;  // dwProcessId is the "pid" line
  std::uint64_t controls_handled = 0;
};

std::filesystem::path ServicePidPath(std::string_view name);
std::filesystem::path ServiceStatusPath(std::string_view name);
std::filesystem::path ServiceStartLockPath(std::string_view name);

std::string FormatStatusRecord(const StatusRecord& record);
// false when the text lacks a valid "state" line.
bool ParseStatusRecord(std::string_view text, StatusRecord* record);

bool WriteStatusRecord(std::string_view name, const StatusRecord& record);
bool ReadStatusRecord(std::string_view name, StatusRecord* record);

// The pid in <NAME>.pid, or 0.
pid_t ReadServicePid(std::string_view name);

// true when some process holds a lock on the file (tested without taking
// the lock, so the holder is never disturbed).
bool IsFileLocked(const std::filesystem::path& path);

// The name of a state ("running", "stopped" ...).
const char* ServiceStateName(DWORD state);

}  // namespace orvel::platform
