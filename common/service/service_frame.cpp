/*
 * Carries a service program from its command line to its end. RunServiceProgram stores the
 * definition, then either handles one option word or gives ServiceMain to the dispatcher.
 * ServiceMain registers the control handler, reports start-pending and calls service_start, which
 * returns once the service has stopped; a stop control reaches ServiceControlHandler, which calls
 * service_stop. Both report through ReportServiceStatus, which needs the handle that ServiceMain
 * stores first. The definition, handle, status record and check point sit in one FrameState, while
 * the error codes and the debug flag are kept by service_state.
 */
#include "common/service/service_frame.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/service/service_state.h"
#include "mirror/registry_mirror.h"
#include "platform/root/root.h"
#include "platform/service/console_control.h"
#include "platform/service/dispatcher.h"
#include "platform/service/service_manager.h"
#include "platform/text/ascii_case.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the address sanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__;
// either one sets the same switch.
#define ORVEL_LEAK_CHECK_AT_EXIT 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ORVEL_LEAK_CHECK_AT_EXIT)
#define ORVEL_LEAK_CHECK_AT_EXIT 1
#endif
#ifdef ORVEL_LEAK_CHECK_AT_EXIT
#include <sanitizer/lsan_interface.h>
#endif

namespace orvel::common {

namespace {

constexpr DWORD kNoError = 0;
// One byte of the 256 is left for the terminating null.
constexpr std::size_t kEventTextLimit = 255;  // the 256-byte buffer of the first string

// The mutex guards the handle, the status and the check point, which ServiceMain and the control
// handler may touch from different threads. check_point holds the number the next pending report
// will send, not the last one sent.
struct FrameState {
  std::mutex mutex;
  ServiceDefinition definition;
  platform::ServiceStatusHandle handle = nullptr;
  platform::ServiceStatus status;
  DWORD check_point = 1;
};

FrameState& State() {
  static FrameState state;
  return state;
}

// `format` with the service name for "%s" and `code` for "%d".
std::string FormatEventText(std::string_view format, std::string_view name, DWORD code) {
  std::string text;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Only "%s" and "%d" are replaced; a '%' at the end or before another character is copied as
    // it stands. With the name "ORVLRS" and code 5, "%s error: %d" becomes "ORVLRS error: 5".
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 's') {
        text += name;
        ++i;
        continue;
      }
      if (format[i + 1] == 'd') {
        text += std::to_string(code);
        ++i;
        continue;
      }
    }
    text += format[i];
  }
  // The limit applies to the bytes of the finished text, after the name and code have been put in.
  if (text.size() > kEventTextLimit) text.resize(kEventTextLimit);
  return text;
}

void PrintUsage(const ServiceDefinition& def) {
  const std::string program = platform::LowerCopy(def.service_name);
  const char* p = program.c_str();
  ConsolePrint("%s -install          Inserts service.\n", p);
  ConsolePrint("%s -remove           Removes service.\n", p);
  ConsolePrint("%s -debug            Executes as the console application.\n", p);
  for (const std::string& line : def.extra_usage_lines) {
    std::string text = line;
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, program);
    // The line is passed as an argument, not as the format, so a percent sign left in it prints
    // literally; only the first "%s" was replaced above.
    ConsolePrint("%s", text.c_str());
  }
  ConsolePrint("%s -version          Displays a version.\n", p);
  ConsolePrint("\nSeveral seconds or the debug mode borrows to end.\n");
  ConsolePrint("waiting...\n");
}

}  // namespace

// The reference is handed out without the mutex, so the definition must be set before other
// threads read it and left alone afterwards.
const ServiceDefinition& CurrentService() { return State().definition; }

// The status, handle and check point start afresh with the definition. Until ServiceMain registers
// a new handle, a report outside debug mode returns 0.
void SetCurrentService(const ServiceDefinition& definition) {
  FrameState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.definition = definition;
  state.status = platform::ServiceStatus{};
  state.check_point = 1;
  state.handle = nullptr;
}

int RunServiceProgram(const ServiceDefinition& definition, int argc, char** argv) {
  // A peer that closes its end while a reply or a TLS record is being
  // written must not end the service: the write fails with EPIPE instead.
  // Programs the service starts get the default disposition back.
  std::signal(SIGPIPE, SIG_IGN);
  SetCurrentService(definition);
  platform::InitRoot();
  // The mirror gets the flag itself, not its present value, so its lock waits notice a stop that
  // is set later.
  mirror::SetMirrorStopFlag(&ServiceStopFlag());

  // Only the first argument is looked at, and its first character is dropped, so "/DEBUG" and
  // "-debug" are the same word. A word that matches nothing below falls through to the usage text
  // and the dispatcher, as a start without arguments does.
  if (argc > 1 && argv[1] != nullptr && (argv[1][0] == '-' || argv[1][0] == '/')) {
    const std::string_view word(argv[1] + 1);
    // The program's own options first: the watcher prints its version in a
    // form of its own.
    if (definition.extra_option) {
      if (std::optional<int> status = definition.extra_option(word, argc, argv)) return *status;
    }
    if (platform::EqualNoCase(word, "install")) return InstallService() ? 0 : 1;
    if (platform::EqualNoCase(word, "remove")) return RemoveService() ? 0 : 1;
    if (platform::EqualNoCase(word, "debug")) {
      // Debug mode has to be on before service_start runs: ReportServiceStatus then returns 1
      // without needing a handle, which lets the same start routine run without the service
      // manager.
      SetDebugMode(true);
      DebugService(static_cast<DWORD>(argc), argv);
      return 0;
    }
    if (platform::EqualNoCase(word, "version")) {
      ConsolePrint("%s %s\n", definition.display_name.c_str(), definition.version_label.c_str());
      return 0;
    }
  }

  PrintUsage(definition);
  // The table holds only a pointer to the characters, so this local copy must live until the
  // dispatcher returns. A null entry ends the table.
  const std::string name = definition.service_name;
  const platform::ServiceTableEntry table[] = {{name.c_str(), ServiceMain}, {nullptr, nullptr}};
  DWORD error = 0;
  if (!platform::StartServiceCtrlDispatcher(table, &error)) {
    // The code must be stored first, because ReportEventLog takes this thread's last error for the
    // "%d" of an error event.
    SetLastErrorCode(error);
    ReportEventLog("StartServiceCtrlDispatcher failed.", definition.dispatcher_failed_event, "%s error: %d",
                   platform::EventType::kError);
    return 1;
  }
  return 0;
}

void ServiceMain(DWORD argc, char** argv) {
  FrameState& state = State();
  const ServiceDefinition& def = CurrentService();
  DWORD error = 0;
  platform::ServiceStatusHandle handle =
      platform::RegisterServiceCtrlHandler(def.service_name.c_str(), ServiceControlHandler, &error);
  // Without a handle no state can be reported, not even stopped, so there is nothing left to do
  // but return.
  if (handle == nullptr) {
    SetLastErrorCode(error);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // The handle must be in place before the first report; otherwise the report returns 0 and
    // service_start is not called.
    state.handle = handle;
    state.status.dwServiceType = platform::SERVICE_WIN32_OWN_PROCESS;
    state.status.dwServiceSpecificExitCode = 0;
  }
  if (ReportServiceStatus(platform::SERVICE_START_PENDING, kNoError, kStartWaitHintMs) != 0 &&
      def.service_start != nullptr) {
    def.service_start(argc, argv);
  }
  // Reached whether service_start ran or was skipped. The exit code is the process-wide saved
  // error, not this thread's last error, so it stays 0 when nothing has saved one.
  ReportServiceStatus(platform::SERVICE_STOPPED, SavedErrorCode(), 0);
}

void ServiceControlHandler(DWORD control) {
  const ServiceDefinition& def = CurrentService();
  if (control == platform::SERVICE_CONTROL_STOP) {
    // Stop-pending goes out before service_stop is called, so the service manager has the wait
    // hint before the shutdown work begins.
    ReportServiceStatus(platform::SERVICE_STOP_PENDING, kNoError, def.stop_wait_hint);
    if (def.service_stop != nullptr) def.service_stop();
    return;
  }
  // In a pending state this repeated report still moves the check point on, and it replaces the
  // wait hint with 0.
  ReportServiceStatus(CurrentServiceState(), kNoError, 0);
}

// Fills the shared status under the mutex, sends a copy of it, and returns 1 when it was sent. The
// start steps treat 0 as a reason to give up, so the result matters to them.
int ReportServiceStatus(DWORD state_now, DWORD exit_code, DWORD wait_hint_ms) {
  if (DebugMode()) return 1;
  FrameState& state = State();
  platform::ServiceStatus status;
  platform::ServiceStatusHandle handle;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    handle = state.handle;
    if (handle == nullptr) return 0;
    state.status.dwControlsAccepted =
        state_now == platform::SERVICE_START_PENDING ? 0 : platform::SERVICE_ACCEPT_STOP;
    state.status.dwCurrentState = state_now;
    state.status.dwWin32ExitCode = exit_code;
    state.status.dwWaitHint = wait_hint_ms;
    if (state_now == platform::SERVICE_RUNNING || state_now == platform::SERVICE_STOPPED) {
      state.status.dwCheckPoint = 0;
    } else {
      // The counter is not reset between phases: two start-pending reports send 1 and 2, running
      // sends 0, and a later stop-pending sends 3.
      state.status.dwCheckPoint = state.check_point++;
    }
    // Sending a copy means the mutex is not held during the call to the service manager.
    status = state.status;
  }
  DWORD error = 0;
  const bool sent = platform::SetServiceStatus(handle, status, &error);
  if (!sent) {
    SetLastErrorCode(error);
    ReportEventLog("SetServiceStatus", CurrentService().set_status_failed_event, "%s error: %d",
                   platform::EventType::kError);
  }
  return sent ? 1 : 0;
}

// The state is recorded before it is sent, so this returns it even when sending failed.
DWORD CurrentServiceState() {
  FrameState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.status.dwCurrentState;
}

void ReportEventLog(std::string_view message, DWORD event_number, std::string_view format,
                    platform::EventType type) {
  // Only an error event replaces the saved code; an event of another type shows the code saved
  // earlier wherever its format has "%d".
  if (type == platform::EventType::kError) SetSavedErrorCode(LastErrorCode());
  const ServiceDefinition& def = CurrentService();
  std::string first = FormatEventText(format, def.service_name, SavedErrorCode());
  std::vector<std::string> strings;
  if (def.event_message_first) {
    strings = {std::string(message), std::move(first)};
  } else {
    strings = {std::move(first), std::string(message)};
  }
  // Event number 200, for example, is raised with the id 0x400000C8.
  platform::ReportEvent(def.service_name, type, kEventIdBase + event_number, strings);
}

bool InstallService() {
  const ServiceDefinition& def = CurrentService();
  std::error_code ec;
  // This link names the running executable however it was started, so the service record gets its
  // full path.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    SetLastErrorCode(static_cast<DWORD>(ec.value()));
    ConsolePrint("Unable to install %s - %s\n", def.display_name.c_str(), FormatLastError().c_str());
    return false;
  }
  DWORD error = 0;
  if (!platform::OpenSCManager(&error)) {
    SetLastErrorCode(error);
    ConsolePrint("OpenSCManager failed - %s\n", FormatLastError().c_str());
    return false;
  }
  platform::ServiceConfig config;
  config.name = def.service_name;
  config.display_name = def.display_name;
  config.service_type = platform::SERVICE_WIN32_OWN_PROCESS;
  config.start_type = def.install_start_type;
  config.error_control = platform::SERVICE_ERROR_NORMAL;
  config.image_path = program.string();
  // Called once the default fields are filled in, so the hook can change them before the record is
  // created. When it returns false nothing is created and nothing is printed here.
  if (def.prepare_install && !def.prepare_install(config)) return false;
  if (!platform::CreateService(config, &error)) {
    SetLastErrorCode(error);
    ConsolePrint("CreateService failed - %s\n", FormatLastError().c_str());
    return false;
  }
  ConsolePrint("%s installed.\n", def.display_name.c_str());
  return true;
}

bool RemoveService() {
  const ServiceDefinition& def = CurrentService();
  DWORD error = 0;
  if (!platform::OpenSCManager(&error)) {
    SetLastErrorCode(error);
    ConsolePrint("OpenSCManager failed - %s\n", FormatLastError().c_str());
    return false;
  }
  if (!platform::OpenService(def.service_name, nullptr, &error)) {
    SetLastErrorCode(error);
    ConsolePrint("OpenService failed - %s\n", FormatLastError().c_str());
    return false;
  }

  platform::ServiceStatus status;
  // A stop control that fails only skips the wait. The deletion below is tried in either case,
  // even after "failed to stop".
  if (platform::ControlService(def.service_name, platform::SERVICE_CONTROL_STOP, &status, &error)) {
    ConsolePrint("Stopping %s.", def.display_name.c_str());
    // Wait while the service reports progress; one that stops moving its
    // check point for longer than its wait hint is given up on.
    using Clock = std::chrono::steady_clock;
    DWORD last_check_point = status.dwCheckPoint;
    // With a wait hint of 5000 the service has 15 seconds, counted afresh from each change of its
    // check point, not from the start of the stop.
    auto deadline = Clock::now() + std::chrono::milliseconds(status.dwWaitHint + kRemoveStopSlackMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    while (platform::QueryServiceStatus(def.service_name, &status) &&
           status.dwCurrentState == platform::SERVICE_STOP_PENDING) {
      if (status.dwCheckPoint != last_check_point) {
        last_check_point = status.dwCheckPoint;
        deadline = Clock::now() + std::chrono::milliseconds(status.dwWaitHint + kRemoveStopSlackMs);
      }
      if (Clock::now() > deadline) break;
      ConsolePrint(".");
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    if (status.dwCurrentState == platform::SERVICE_STOPPED) {
      ConsolePrint("\n%s stopped.\n", def.display_name.c_str());
    } else {
      ConsolePrint("\n%s failed to stop.\n", def.display_name.c_str());
    }
  }

  if (!platform::DeleteService(def.service_name, &error)) {
    SetLastErrorCode(error);
    ConsolePrint("DeleteService failed - %s\n", FormatLastError().c_str());
    return false;
  }
  ConsolePrint("%s removed.\n", def.display_name.c_str());
  return true;
}

void DebugService(DWORD argc, char** argv) {
  const ServiceDefinition& def = CurrentService();
  ConsolePrint("Debugging %s.\n", def.display_name.c_str());
  // The handler is installed only around service_start, which keeps this thread until the service
  // has stopped; Ctrl+C gets to service_stop through it.
  platform::SetConsoleCtrlHandler(ConsoleCtrlHandler, true);
  if (def.service_start != nullptr) def.service_start(argc, argv);
  platform::SetConsoleCtrlHandler(ConsoleCtrlHandler, false);
}

int ConsoleCtrlHandler(DWORD ctrl_type) {
  const ServiceDefinition& def = CurrentService();
  switch (ctrl_type) {
    // Break prints one more line and then stops the service just as Ctrl+C does.
    case platform::CTRL_BREAK_EVENT:
      ConsolePrint("use Ctrl+C or Ctrl+Break to simulate.\n");
      [[fallthrough]];
    case platform::CTRL_C_EVENT:
      ConsolePrint("SERVICE_CONTROL_STOP in debug mode.\n");
      ConsolePrint("Stopping %s.\n", def.display_name.c_str());
      if (def.service_stop != nullptr) def.service_stop();
      return 1;
    default:
      return 0;
  }
}

std::string FormatLastError() {
  const DWORD code = LastErrorCode();
  // The service texts are tried first and strerror second, which gives errno values their wording.
  // For code 1060 the result ends in " (0x424)".
  std::string text = platform::ServiceErrorText(code);
  if (text.empty()) text = std::strerror(static_cast<int>(code));
  if (text.empty()) return {};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, " (0x%x)", code);
  return text + suffix;
}

void EndServiceProcess(int status) {
  // _Exit does not flush the standard streams, so buffered output would be lost without this.
  std::fflush(nullptr);
#ifdef ORVEL_LEAK_CHECK_AT_EXIT
  // _Exit also skips the exit handlers, where the leak check would normally run, so it is called
  // here by hand.
  __lsan_do_leak_check();
#endif
  std::_Exit(status);
}

}  // namespace orvel::common
