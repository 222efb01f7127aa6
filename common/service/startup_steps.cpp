/*
 * Takes a service from start-pending to running and gives its threads waits that a stop can cut
 * short. CreateControlPipe makes the stop event, then the pipe, keeps both in one mutex-guarded
 * ControlState and reports running. From then on the waits use the event, SignalStopEvent wakes
 * them, and CloseControlPipe takes both down; while there is no event, pauses poll the stop flag
 * instead. The spool functions turn the configured folder into a full path and test it by creating
 * a file there.
 */
#include "common/service/startup_steps.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "common/mailtext/rfc822_date.h"
#include "common/service/service_frame.h"
#include "common/service/service_state.h"
#include "platform/files/atomic_file.h"
#include "platform/paths/expand.h"
#include "platform/paths/probe.h"
#include "platform/paths/program_folder.h"
#include "platform/pipe/manual_event.h"
#include "platform/pipe/pipe_server.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultSpool = "%SystemRoot%\\SYSTEM32\\ORVEL\\MAIL";

// The stop event and control pipe of the running service. ServiceStop runs
// on another thread than the start routine, so both live behind a mutex;
// the event itself is async-signal-safe and never destroyed while set up.
struct ControlState {
  std::mutex mutex;
  std::shared_ptr<platform::ManualEvent> stop_event;
  std::unique_ptr<platform::PipeServer> pipe;
};

ControlState& Control() {
  static ControlState state;
  return state;
}

// Returns a share of the event, so a thread waiting on it keeps it alive even if CloseControlPipe
// drops it meanwhile.
std::shared_ptr<platform::ManualEvent> StopEvent() {
  std::lock_guard<std::mutex> lock(Control().mutex);
  return Control().stop_event;
}

// The place a path lives on: its longest existing ancestor, relative paths
// taken in the program folder.
fs::path ProbeFolder(std::string_view path) {
  // An empty path gives an empty folder, which CanList refuses, so it counts as not ready.
  if (path.empty()) return {};
  // Only a relative path needs the program folder (a registry read).
  if (path.front() == '/') return platform::LongestExistingAncestor(std::string(path));
  const std::string absolute = platform::ResolveInFolder(path, ServiceProgramFolder());
  return platform::LongestExistingAncestor(absolute);
}

bool CanList(const fs::path& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  // With ec passed in, a folder that is missing or cannot be opened gives false here instead of an
  // exception.
  fs::directory_iterator it(folder, ec);
  return !ec;
}

// Sleeps `pause`, or less when the stop event is set meanwhile.
void PauseUnlessStopped(std::chrono::milliseconds pause) {
  if (auto event = StopEvent()) {
    event->Wait(static_cast<int>(pause.count()));
  } else {
    // With no stop event to wait on, the stop flag is polled every 10 ms until the pause is over.
    const auto until = std::chrono::steady_clock::now() + pause;
    while (!ServiceStopping() && std::chrono::steady_clock::now() < until) {
      usleep(10000);
    }
  }
}

const char* ArchitectureName(const char* machine) {
  const std::string_view m(machine);
  // The last test accepts names such as "i386" and "i686": four characters, an 'i' first and "86"
  // at the end.
  if (m == "x86_64" || m == "amd64" || (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86")) {
    return "Intel";
  }
  if (m.starts_with("mips")) return "Mips";
  if (m.starts_with("alpha")) return "Alpha";
  return "Unknown";
}

void PrintSystemBanner() {
  utsname name{};
  if (uname(&name) != 0) return;
  // Parts that the release text lacks stay 0: "5.15.0-91" gives 5, 15 and 0, and "6.1-rc" gives 6,
  // 1 and 0.
  long major = 0, minor = 0, build = 0;
  std::sscanf(name.release, "%ld.%ld.%ld", &major, &minor, &build);
  const std::string system = platform::LowerCopy(name.sysname);
  DebugPrint("%s %ld.%ld Build %ld (%s)\n", system.c_str(), major, minor, build, name.version);
  DebugPrint("%s", ArchitectureName(name.machine));
  DebugPrint(" %ld processor in the system.\n", sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  // The soft limit goes up to 2048 or to the hard limit, whichever is lower: with a hard limit of
  // 4096 a soft 1024 becomes 2048, with a hard limit of 1500 it becomes 1500. A soft limit already
  // higher is left alone.
  const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? 2048 : std::min<rlim_t>(2048, limit.rlim_max);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

std::string ExpandSpoolRoot(std::string_view configured, std::string_view program_folder) {
  // The default replaces an empty setting before mapping and expansion, so it goes through the
  // same steps as a configured path. If expansion leaves nothing, "./" makes the result the
  // program folder.
  const std::string text = platform::ExpandLeadingVars(
      platform::MapWindowsDefault(configured.empty() ? std::string_view(kDefaultSpool) : configured));
  return platform::WithTrailingSlash(platform::ResolveInFolder(
      text.empty() ? std::string_view("./") : std::string_view(text), program_folder));
}

std::string ServiceProgramFolder() { return platform::ProgramFolder(CurrentService().service_name); }

void WaitForFolder(std::string_view folder, DWORD ready_drive_time, std::chrono::milliseconds pause) {
  // Zero still means one check. Each failed check is followed by a pause, the last one too, so 3
  // allows three checks and three pauses; the caller is not told whether the folder turned up.
  const DWORD tries = ready_drive_time == 0 ? 1 : ready_drive_time;
  for (DWORD failed = 0;;) {
    if (CanList(ProbeFolder(folder))) return;
    PauseUnlessStopped(pause);
    if (++failed >= tries || ServiceStopping()) return;
  }
}

int IsSpoolReady(std::string_view configured_spool) {
  return IsSpoolRootReady(ExpandSpoolRoot(configured_spool, ServiceProgramFolder()));
}

int IsSpoolRootReady(std::string_view spool_root) {
  // The probe uses the nearest existing ancestor, so a spool folder not yet created counts as
  // ready when the folder above it can be listed and written.
  const fs::path root = ProbeFolder(spool_root);
  if (!CanList(root)) return 0;
  fs::path probe;
  // Listing does not prove that files can be made, so one is created under a unique name and
  // removed again.
  const int fd = platform::CreateExclusiveTemp(root, probe, CurrentService().service_name + ".");
  if (fd < 0) return 0;
  ::close(fd);
  std::error_code ec;
  fs::remove(probe, ec);
  return 1;
}

int CreateControlPipe(std::string_view pipe_name, const ControlPipeOptions& options) {
  // A report that fails ends the start here and at the steps below, with 0 as the result.
  if (ReportServiceStatus(platform::SERVICE_START_PENDING, 0, kStartWaitHintMs) == 0) return 0;
  auto event = std::make_shared<platform::ManualEvent>();
  if (!event->valid()) {
    SetLastErrorCode(static_cast<DWORD>(errno));
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(Control().mutex);
    // Stored before the pipe is made, so a stop that arrives during the rest of the start already
    // finds an event to set.
    Control().stop_event = event;
  }
  // The wake-up and the access rights are the pipe's own: a connection
  // makes its socket readable, and the socket is never writable by all.
  if (ReportServiceStatus(platform::SERVICE_START_PENDING, 0, kStartWaitHintMs) == 0) return 0;
  if (ReportServiceStatus(platform::SERVICE_START_PENDING, 0, kStartWaitHintMs) == 0) return 0;
  if (ReportServiceStatus(platform::SERVICE_START_PENDING, 0, kStartWaitHintMs) == 0) return 0;

  auto pipe = std::make_unique<platform::PipeServer>();
  std::string why;
  // Cleared so that an older errno is not reported as the cause; EADDRINUSE stands in when the
  // failing step leaves it at 0.
  errno = 0;
  if (!pipe->Create(pipe_name, &why) ||
      (options.listen_tcp && !pipe->ListenTcp(options.tcp_partners, {}, &why))) {
    SetLastErrorCode(errno != 0 ? static_cast<DWORD>(errno) : static_cast<DWORD>(EADDRINUSE));
    DebugPrint("%s\n", why.c_str());
    ReportEventLog("The named pipe could not be made.", options.pipe_failed_event, "%s error: %d",
                   platform::EventType::kError);
    return 0;
  }
  {
    // The pipe is put in place before the running report, so it can be waited on as soon as the
    // service counts as running.
    std::lock_guard<std::mutex> lock(Control().mutex);
    Control().pipe = std::move(pipe);
  }
  return ReportServiceStatus(platform::SERVICE_RUNNING, 0, 0);
}

int ListenControlPipeTcp(const std::vector<std::string>& partners, DWORD pipe_failed_event) {
  // This text is traced when there is no pipe to add the listener to; a failing ListenTcp is given
  // it to fill in.
  std::string why = "no control pipe";
  bool listening = false;
  errno = 0;
  {
    std::lock_guard<std::mutex> lock(Control().mutex);
    // Called under the mutex, so CloseControlPipe cannot take the pipe away during the call.
    if (Control().pipe) listening = Control().pipe->ListenTcp(partners, {}, &why);
  }
  if (listening) return 1;
  SetLastErrorCode(errno != 0 ? static_cast<DWORD>(errno) : static_cast<DWORD>(EADDRINUSE));
  DebugPrint("%s\n", why.c_str());
  ReportEventLog("The named pipe could not be made.", pipe_failed_event, "%s error: %d",
                 platform::EventType::kError);
  return 0;
}

void CloseControlPipe() {
  std::unique_ptr<platform::PipeServer> pipe;
  {
    std::lock_guard<std::mutex> lock(Control().mutex);
    // The pipe is moved out under the mutex and closed after it is released, so other threads are
    // not held up by the closing. Calling this again finds nothing to close.
    pipe = std::move(Control().pipe);
    Control().stop_event.reset();
  }
  if (pipe) pipe->Close();
}

void SignalStopEvent() {
  if (auto event = StopEvent()) event->Set();
}

std::shared_ptr<platform::ManualEvent> ServiceStopEvent() { return StopEvent(); }

int ControlPipeDescriptor() {
  std::lock_guard<std::mutex> lock(Control().mutex);
  return Control().pipe ? Control().pipe->fd() : -1;
}

bool StopEventSet() {
  auto event = StopEvent();
  return event && event->IsSet();
}

ControlWait WaitControlPipe(int timeout_ms) {
  std::shared_ptr<platform::ManualEvent> event;
  platform::PipeServer* pipe = nullptr;
  {
    std::lock_guard<std::mutex> lock(Control().mutex);
    event = Control().stop_event;
    pipe = Control().pipe.get();
  }
  // A stop already signalled wins over a waiting connection.
  if (event && event->IsSet()) return ControlWait::kStopped;
  if (pipe != nullptr) {
    // Only the start routine's own thread waits on the pipe and closes it,
    // so the pointer stays good for the wait.
    switch (pipe->Wait(timeout_ms, event ? event->fd() : -1)) {
      case platform::PipeServer::WaitResult::kConnected:
        return ControlWait::kWoken;
      case platform::PipeServer::WaitResult::kStopped:
        return ControlWait::kStopped;
      case platform::PipeServer::WaitResult::kTimeout:
        return ControlWait::kTimeout;
      case platform::PipeServer::WaitResult::kError:
        break;
    }
  }
  // Also reached after a pipe error. Waiting on the event for the full timeout keeps a caller's
  // loop from spinning on a broken pipe.
  if (event) return event->Wait(timeout_ms) ? ControlWait::kStopped : ControlWait::kTimeout;
  PauseUnlessStopped(std::chrono::milliseconds(timeout_ms));
  return ServiceStopping() ? ControlWait::kStopped : ControlWait::kTimeout;
}

bool SleepUnlessStopped(std::chrono::milliseconds pause) {
  PauseUnlessStopped(pause);
  // Both are asked because either can be set alone: SignalStopEvent does not touch the flag, and
  // the flag can be set while no event exists.
  return StopEventSet() || ServiceStopping();
}

bool WaitUntilSpoolReady(std::string_view configured_spool) {
  const std::string shown(configured_spool);
  DebugPrint("Query work folder = [%s]\n", shown.c_str());
  // Tries again after a second, or at once when a connection wakes the wait; only a stop ends the
  // loop with false.
  while (IsSpoolReady(configured_spool) == 0) {
    if (WaitControlPipe(1000) == ControlWait::kStopped) return false;
  }
  DebugPrint("Ready work folder = [%s]\n", shown.c_str());
  return true;
}

void PrintBanner() {
  const ServiceDefinition& def = CurrentService();
  DebugPrint("%s %s %s\n", def.display_name.c_str(), def.version_label.c_str(), MakeRfc822Date().c_str());
}

// The socket is opened only as a test and closed at once; the outcome decides which trace is
// printed, not whether the listener runs. Its return value is passed on, or 0 when it is empty.
// Any nonzero address_family selects IPv6.
int StartListener(const std::function<int()>& listener, DWORD address_family, DWORD port) {
  addrinfo hints{};
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  hints.ai_family = address_family != 0 ? AF_INET6 : AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  bool probed = false;
  const std::string service = std::to_string(port);
  if (getaddrinfo(nullptr, service.c_str(), &hints, &found) != 0) {
    DebugPrint("getaddrinfo failed with error\n");
  } else {
    const int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (fd >= 0) {
      probed = true;
      ::close(fd);
    }
    freeaddrinfo(found);
  }
  if (probed) {
    PrintSystemBanner();
  } else {
    DebugPrint("it failed.\n");
  }
  return listener ? listener() : 0;
}

}  // namespace orvel::common
