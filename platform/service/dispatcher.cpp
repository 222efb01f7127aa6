#include "platform/service/dispatcher.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/lock/file_lock.h"
#include "platform/root/root.h"
#include "platform/service/console_control.h"
#include "platform/service/signal_relay.h"
#include "platform/service/status_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::platform {

// The one service of this process (services here run in a process of
// their own).
struct ServiceStatusRecord {
  std::mutex mutex;
  std::string name;
  bool active = false;   // inside the dispatcher or console mode
  bool console = false;  // console mode: nothing is reported
  HandlerFunction handler = nullptr;
  StatusRecord record;
};

namespace {

constexpr DWORD kErrorServiceNoThread = 1054;
constexpr DWORD kStartWaitHintMs = 2000;

ServiceStatusRecord g_service;

bool Fail(DWORD* error, DWORD code) {
  if (error != nullptr) *error = code;
  return false;
}

// SIGTERM and SIGUSR1, on the relay thread.
void OnControlSignal(int signo) {
  DWORD control = signo == SIGTERM ? SERVICE_CONTROL_STOP : SERVICE_CONTROL_INTERROGATE;
  HandlerFunction handler = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_service.mutex);
    if (!g_service.active || g_service.console) return;
    const ServiceStatus& s = g_service.record.status;
    bool accepted =
        s.dwCurrentState != SERVICE_STOPPED &&
        (control == SERVICE_CONTROL_INTERROGATE || (s.dwControlsAccepted & SERVICE_ACCEPT_STOP) != 0);
    if (accepted) handler = g_service.handler;
  }
  if (handler != nullptr) handler(control);
  // The service manager waits for this count to move before it answers
  // its caller, as a control call returns once the handler has run.
  std::lock_guard<std::mutex> lock(g_service.mutex);
  if (!g_service.active) return;
  ++g_service.record.controls_handled;
  WriteStatusRecord(g_service.name, g_service.record);
}

int ConsoleStop(DWORD) {
  HandlerFunction handler = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_service.mutex);
    if (g_service.active && g_service.console) handler = g_service.handler;
  }
  if (handler == nullptr) return 0;  // no handler yet: Ctrl+C ends the program
  handler(SERVICE_CONTROL_STOP);
  return 1;
}

// The last entry of the table with this name and a service main.
const ServiceTableEntry* FindServiceEntry(const ServiceTableEntry* table, const char* wanted) {
  const ServiceTableEntry* entry = nullptr;
  for (const ServiceTableEntry* e = table; e->service_name != nullptr; ++e) {
    if (EqualNoCase(e->service_name, wanted) && e->service_proc != nullptr) entry = e;
  }
  return entry;
}

// Relays the control signals, takes the pid file and reports the start as
// pending. false (with the error left) when the service cannot start; the
// signals are no longer relayed then.
bool BeginService(const std::string& name, FileLock& pid_lock, DWORD* error) {
  std::error_code ec;
  std::filesystem::create_directories(RunPath(), ec);
  // Controls can arrive as soon as the pid file names this process.
  if (!RelaySignal(SIGTERM, OnControlSignal) || !RelaySignal(SIGUSR1, OnControlSignal)) {
    return Fail(error, kErrorServiceNoThread);
  }
  LockResult locked = TryLockFile(ServicePidPath(name), pid_lock);
  if (locked != LockResult::kAcquired) {
    StopRelayingSignal(SIGTERM);
    StopRelayingSignal(SIGUSR1);
    return Fail(error, locked == LockResult::kBusy ? ERROR_SERVICE_ALREADY_RUNNING
                                                   : static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  std::string pid_text = std::to_string(::getpid()) + "\n";
  bool pid_written =
      ::ftruncate(pid_lock.fd(), 0) == 0 &&
      ::pwrite(pid_lock.fd(), pid_text.data(), pid_text.size(), 0) == static_cast<ssize_t>(pid_text.size());
  std::lock_guard<std::mutex> lock(g_service.mutex);
  g_service.name = name;
  g_service.active = true;
  g_service.console = false;
  g_service.handler = nullptr;
  g_service.record = StatusRecord{};
  g_service.record.status.dwCurrentState = SERVICE_START_PENDING;
  g_service.record.status.dwWaitHint = kStartWaitHintMs;
  g_service.record.status.dwProcessId = ::getpid();
  if (!pid_written || !WriteStatusRecord(name, g_service.record)) {
    g_service.active = false;
    StopRelayingSignal(SIGTERM);
    StopRelayingSignal(SIGUSR1);
    return Fail(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  return true;
}

// Runs the service main on a thread of its own and waits for it; false
// when the thread could not start.
bool RunServiceMain(const ServiceTableEntry& entry, const std::string& name) {
  std::vector<char> arg0(name.begin(), name.end());
  arg0.push_back('\0');
  char* argv[] = {arg0.data(), nullptr};
  try {
    std::thread service_thread(entry.service_proc, DWORD{1}, argv);
    service_thread.join();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// Reports the stop when the service main did not, stops relaying the
// control signals and gives up the pid file.
void EndService(const std::string& name, bool ran, FileLock& pid_lock) {
  {
    std::lock_guard<std::mutex> lock(g_service.mutex);
    ServiceStatus& s = g_service.record.status;
    if (s.dwCurrentState != SERVICE_STOPPED) {
      // The service main returned without reporting its stop.
      s.dwCurrentState = SERVICE_STOPPED;
      s.dwControlsAccepted = 0;
      s.dwWin32ExitCode = ran ? ERROR_PROCESS_ABORTED : kErrorServiceNoThread;
      s.dwCheckPoint = 0;
      s.dwWaitHint = 0;
      WriteStatusRecord(name, g_service.record);
    }
    g_service.active = false;
    g_service.handler = nullptr;
  }
  StopRelayingSignal(SIGTERM);
  StopRelayingSignal(SIGUSR1);
  // An interrogation sent just before the lock goes must not kill the
  // program while it finishes.
  ::signal(SIGUSR1, SIG_IGN);
  pid_lock.Release();
}

}  // namespace

bool StartServiceCtrlDispatcher(const ServiceTableEntry* table, DWORD* error) {
  const char* wanted = getenv(kServiceEnvironmentVariable);
  if (wanted == nullptr || *wanted == '\0' || table == nullptr) {
    return Fail(error, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  }
  const ServiceTableEntry* entry = FindServiceEntry(table, wanted);
  if (entry == nullptr) return Fail(error, ERROR_SERVICE_DOES_NOT_EXIST);
  // The run files carry the name as the service manager stores it.
  std::string name = wanted;

  {
    std::lock_guard<std::mutex> lock(g_service.mutex);
    if (g_service.active) return Fail(error, ERROR_SERVICE_ALREADY_RUNNING);
  }
  FileLock pid_lock;
  if (!BeginService(name, pid_lock, error)) return false;
  const bool ran = RunServiceMain(*entry, name);
  EndService(name, ran, pid_lock);
  if (!ran) return Fail(error, kErrorServiceNoThread);
  return true;
}

void RunServiceInConsole(const char* service_name, ServiceMainFunction service_main, DWORD argc,
                         char** argv) {
  {
    std::lock_guard<std::mutex> lock(g_service.mutex);
    g_service.name = service_name != nullptr ? service_name : "";
    g_service.active = true;
    g_service.console = true;
    g_service.handler = nullptr;
    g_service.record = StatusRecord{};
  }
  SetConsoleCtrlHandler(ConsoleStop, true);
  service_main(argc, argv);
  SetConsoleCtrlHandler(ConsoleStop, false);
  std::lock_guard<std::mutex> lock(g_service.mutex);
  g_service.active = false;
  g_service.console = false;
  g_service.handler = nullptr;
}

ServiceStatusHandle RegisterServiceCtrlHandler(const char* service_name, HandlerFunction handler,
                                               DWORD* error) {
  std::lock_guard<std::mutex> lock(g_service.mutex);
  if (!g_service.active) {
    Fail(error, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return nullptr;
  }
  if (service_name == nullptr || handler == nullptr) {
    Fail(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return nullptr;
  }
  if (!EqualNoCase(service_name, g_service.name)) {
    Fail(error, ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  g_service.handler = handler;
  return &g_service;
}

bool SetServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status, DWORD* error) {
  if (handle != &g_service) return Fail(error, ERROR_INVALID_HANDLE);
  if (status.dwCurrentState < SERVICE_STOPPED || status.dwCurrentState > SERVICE_PAUSED) {
    return Fail(error, static_cast<DWORD>(ERROR_INVALID_DATA));
  }
  std::lock_guard<std::mutex> lock(g_service.mutex);
  if (!g_service.active) return Fail(error, ERROR_INVALID_HANDLE);
  if (g_service.console) return true;
  pid_t pid = g_service.record.status.dwProcessId;
  g_service.record.status = status;
  g_service.record.status.dwProcessId = pid;
  if (!WriteStatusRecord(g_service.name, g_service.record)) {
    return Fail(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  return true;
}

}  // namespace orvel::platform
