/*
 * Answers the watcher's questions and carries out its orders on the real machine, mostly by
 * passing them to the platform layer. Failures come back as plain values, such as an empty string,
 * false, 0 or -1, so the watch pass can go on with the next decision. Programs are started from an
 * argument vector with a time limit, after ProgramPath has settled which file to run. The object
 * itself holds only the program folder, used for mirroring, and the random generator.
 */
#include "takeover/system_watch_host.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include "common/service/service_state.h"
#include "common/service/startup_steps.h"
#include "platform/eventlog/eventlog.h"
#include "platform/net/interface_addresses.h"
#include "platform/net/tcp_connect.h"
#include "platform/pipe/pipe_client.h"
#include "platform/process/child_process.h"
#include "platform/service/service_manager.h"
#include "takeover/folder_mirror.h"
#include "takeover/ip_log.h"
#include "takeover/kerbo_settings.h"
#include "takeover/route_interface.h"

namespace orvel::takeover {

namespace fs = std::filesystem;

namespace {

constexpr int kEchoTimeToLive = 6;
// A connect without a time-out of its own gives up after this long.
constexpr int kDefaultConnectSeconds = 20;
// How long a restart waits for the service to have stopped.
constexpr int kRestartStopWaitMs = 20000;

// The system's own tools are taken from the system folders, whatever PATH
// the service was started with.
std::string ProgramPath(const std::string& name) {
  // A name with a slash is already a path and is used as it stands.
  if (name.find('/') != std::string::npos) return name;
  for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    std::string path = std::string(folder) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  // Found in none of the folders, the bare name goes back to the caller; Run sets search_path for
  // such a name.
  return name;
}

}  // namespace

// The generator is seeded from the system's random source, so two watchers started together are
// unlikely to draw the same waits.
SystemWatchHost::SystemWatchHost(fs::path program_folder)
    : folder_(std::move(program_folder)), random_(std::random_device{}()) {}

bool SystemWatchHost::IsLocalAddress(std::string_view address) {
  for (const platform::InterfaceAddress& a : platform::ListInterfaceAddresses()) {
    // The comparison is one of text, so the address must be spelled just as FormatIpv4 writes it.
    if (platform::FormatIpv4(a.address) == address) return true;
  }
  return false;
}

platform::EchoReply SystemWatchHost::Echo(std::string_view host, int timeout_ms) {
  return platform::SendIcmpEcho(host, timeout_ms, kEchoTimeToLive);
}

std::string SystemWatchHost::ResolveFirst(std::string_view name) {
  // getaddrinfo needs a terminated string, which a string_view does not promise.
  const std::string text(name);
  if (text.empty()) return {};
  addrinfo hints{};
  // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return {};
  // The address is copied out in host byte order before the list that owns it is freed.
  const std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(list);
  return platform::FormatIpv4(address);
}

std::string SystemWatchHost::InterfaceFor(std::string_view address) {
  const std::optional<std::uint32_t> wanted = platform::ParseIpv4(address);
  // Text that is no IPv4 address never reaches the route command.
  if (!wanted) return {};
  const std::vector<platform::InterfaceAddress> all = platform::ListInterfaceAddresses();
  for (const platform::InterfaceAddress& a : all) {
    if (a.address == *wanted) return a.interface;
  }
  // Not held here: the interface the routing table sends it out of.
  std::vector<std::string> argv = RouteQuery(address);
  argv[0] = ProgramPath(argv[0]);
  platform::SpawnOptions options;
  options.argv = std::move(argv);
  options.pipe_stdout = true;
  options.stderr_to_null = true;
  const platform::RunResult result = platform::RunProcess(options, {}, kCommandTimeLimitMs);
  // Output of a query that was killed or failed is not parsed.
  if (!result.exited || result.exit_code != 0) return {};
  return RouteDevice(result.output);
}

std::string SystemWatchHost::AddressOn(std::string_view interface, std::string_view except) {
  for (const platform::InterfaceAddress& a : platform::ListInterfaceAddresses()) {
    std::string text = platform::FormatIpv4(a.address);
    if (a.interface == interface && text != except) return text;
  }
  return {};
}

int SystemWatchHost::Run(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  platform::SpawnOptions options;
  options.argv = argv;
  options.argv[0] = ProgramPath(argv[0]);
  options.search_path = true;
  const platform::RunResult result = platform::RunProcess(options, {}, kCommandTimeLimitMs);
  if (!result.started) common::DebugPrint("%s\n", result.error.c_str());
  // A program that never started and one that was killed both give -1; the message above is
  // written only for the first.
  return result.exited ? result.exit_code : -1;
}

bool SystemWatchHost::WakePipe(std::string_view pipe_path, int timeout_ms) {
  return platform::WakePipe(pipe_path, timeout_ms);
}

bool SystemWatchHost::TestConnect(std::string_view address, long port, int seconds) {
  // The range is checked before the cast to 16 bits, which would turn 65537 into port 1.
  if (port <= 0 || port > 65535) return false;
  // Zero or negative seconds select the default, so the connect gets 20 * 1000 = 20000 ms.
  const int limit = seconds > 0 ? seconds : kDefaultConnectSeconds;
  return platform::TcpConnectWithin(address, static_cast<unsigned short>(port), limit * 1000);
}

int SystemWatchHost::EnsureServiceRunning(std::string_view service, bool restart) {
  // Each test runs only if the one before it succeeded, and a failure at any of them counts as not
  // running.
  if (service.empty() || !platform::OpenSCManager() || !platform::OpenService(service)) return 0;
  platform::ServiceStatus status;
  if (!platform::QueryServiceStatus(service, &status)) return 0;
  if (status.dwCurrentState == platform::SERVICE_STOPPED) {
    return platform::StartService(service) ? 1 : 0;
  }
  // A service in between states, such as starting or stopping, is left alone and reported as 0.
  if (status.dwCurrentState != platform::SERVICE_RUNNING) return 0;
  if (!restart) return 1;
  if (!platform::ControlService(service, platform::SERVICE_CONTROL_STOP, &status)) return 0;
  // A start while the old process still ends would be refused.
  platform::WaitForServiceState(service, platform::SERVICE_STOPPED, kRestartStopWaitMs);
  // The result of the wait is not examined; the outcome of this start decides the return value.
  return platform::StartService(service) ? 1 : 0;
}

void SystemWatchHost::MirrorFolders() { takeover::MirrorFolders(folder_); }

bool SystemWatchHost::Sleep(std::chrono::milliseconds pause) { return common::SleepUnlessStopped(pause); }

std::uint32_t SystemWatchHost::Random(std::uint32_t bound) {
  // Zero is caught first because bound - 1 would wrap to the largest 32-bit value. The
  // distribution includes both ends, so a bound of 100 gives 0 to 99.
  if (bound == 0) return 0;
  return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random_);
}

bool SystemWatchHost::Stopping() { return common::ServiceStopping(); }

void SystemWatchHost::Log(std::string_view text) { WriteIpLog(text); }

void SystemWatchHost::Event(std::uint32_t number, std::string_view text) {
  // The log text is the event's text as it stands, never a format.
  platform::ReportEvent(kServiceName, platform::EventType::kInformation, common::kEventIdBase + number,
                        {std::string(), std::string(text)});
}

}  // namespace orvel::takeover
