/*
 * Runs the watcher as a service, from its settings and folders through the control pipe to the
 * last release of the watched addresses. ServiceStart prepares the logs, builds a Watcher on a
 * SystemWatchHost and then alternates watch passes with waits on the pipe. ServiceStop ends that
 * loop through the stop flag and stop event it shares with it. The addresses of the table are
 * released before the first pass and again on the way out, even when the pipe could not be
 * created.
 */
#include "takeover/service_start.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "common/mailtext/rfc822_date.h"
#include "common/service/event_source.h"
#include "common/service/service_frame.h"
#include "common/service/service_state.h"
#include "common/service/startup_steps.h"
#include "platform/pipe/manual_event.h"
#include "takeover/ip_log.h"
#include "takeover/kerbo_settings.h"
#include "takeover/system_watch_host.h"
#include "takeover/watch_table.h"
#include "takeover/watcher.h"

namespace orvel::takeover {

namespace fs = std::filesystem;

namespace {

// The wait results as the loop's trace numbers them.
constexpr int kWaitStop = 0;
constexpr int kWaitPipe = 1;
constexpr int kWaitTimeout = 258;

int WaitNumber(common::ControlWait wait) {
  switch (wait) {
    case common::ControlWait::kStopped:
      return kWaitStop;
    case common::ControlWait::kWoken:
      return kWaitPipe;
    case common::ControlWait::kTimeout:
      return kWaitTimeout;
  }
  // Reached only for a value outside the enumerators, which is then traced as a time-out.
  return kWaitTimeout;
}

// A descriptor as the trace shows a handle: eight hexadecimal digits.
std::string HandleText(int fd) {
  char text[16];
  // The cast prints a negative descriptor as its unsigned bit pattern; 5 becomes 00000005.
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(fd));
  return text;
}

// The trace of the handles the loop ends with: the pipe, the stop event and
// the pipe's connection event, which here is the pipe's socket itself (a
// connection makes it readable). Access to the pipe is its socket file's
// mode, so there is no security descriptor to free.
void LogClosedHandles() {
  const int pipe = common::ControlPipeDescriptor();
  const std::shared_ptr<platform::ManualEvent> stop = common::ServiceStopEvent();
  if (pipe >= 0) WriteIpLog("CloseHandle(hPipe = " + HandleText(pipe) + ")");
  if (stop) WriteIpLog("CloseHandle(hServerStopEvent = " + HandleText(stop->fd()) + ")");
  if (pipe >= 0) WriteIpLog("CloseHandle(hEvents[1] = " + HandleText(pipe) + ")");
}

}  // namespace

std::vector<std::string> WatchPartners(const std::string& program_folder) {
  std::vector<std::string> lines;
  std::vector<std::string> partners;
  // Without a readable table the list stays empty, which is not reported as an error.
  if (!ReadTableLines(fs::path(program_folder) / "ipwatch.dat", lines)) return partners;
  for (const std::string& text : lines) {
    const std::string name = GetOption(text).PartnerName();
    // Names are compared exactly, so two spellings that differ in case are both kept.
    if (!name.empty() && std::find(partners.begin(), partners.end(), name) == partners.end()) {
      partners.push_back(name);
    }
  }
  return partners;
}

std::string BannerText() {
  return std::string(kDisplayName) + " " + std::string(kVersionLabel) + " \n" +
         common::FormatRfc822StandardDate(std::time(nullptr));
}

void ServiceStop() {
  WriteIpLog("Service Stoped.");
  // The flag is set before the event, so that a loop woken by the event already finds it set.
  common::ServiceStopFlag().store(true);
  common::SignalStopEvent();
}

void ServiceStart(std::uint32_t argc, char** argv) {
  (void)argc;
  (void)argv;
  tzset();
  common::AddEventSource(kServiceName);
  const std::string folder = common::ServiceProgramFolder();
  const KerboSettings settings = ReadKerboSettings();
  std::error_code ec;
  // The error code overload does not throw, and a folder that already exists is no error; the
  // result is not looked at.
  fs::create_directory(fs::path(folder) / "iplog", ec);
  if (settings.log_enabled != 0) fs::create_directory(fs::path(folder) / "log", ec);
  ConfigureIpLog(folder, settings.log_enabled != 0);

  SystemWatchHost host(folder);
  Watcher watcher(host, settings, folder);

  common::ControlPipeOptions pipe_options;
  pipe_options.pipe_failed_event = kEventPipeFailed;
  pipe_options.listen_tcp = true;
  pipe_options.tcp_partners = WatchPartners(folder);
  // Nonzero means the pipe exists. On zero the loop is skipped and control goes straight to the
  // release and cleanup below.
  if (common::CreateControlPipe(kWakePipe, pipe_options) != 0) {
    common::ReportEventLog(kDisplayName, kEventStart, kVersionLabel, platform::EventType::kInformation);
    WriteIpLog(BannerText());
    watcher.ReleaseAllAddresses();
    const int interval_ms = static_cast<int>(IntervalMs(settings).count());
    const std::string pipe = HandleText(common::ControlPipeDescriptor());
    while (!common::ServiceStopping()) {
      WriteIpLog("ConnectNamedPipe(hPipe = " + pipe + ")");
      // The pass comes before the wait, so the first one runs at once, and later ones follow a
      // wake-up and a time-out alike.
      watcher.WatchAddresses();
      const common::ControlWait wait = common::WaitControlPipe(interval_ms);
      WriteIpLog("dwWait = " + std::to_string(WaitNumber(wait)) +
                 " / bServiceTerminating = " + std::to_string(common::ServiceStopping() ? 1 : 0));
      // The flag is tested as well as the wait result, since a stop may arrive while the wait
      // returns for another reason.
      if (wait == common::ControlWait::kStopped || common::ServiceStopping()) break;
      WriteIpLog("DisconnectNamedPipe(hPipe = " + pipe + ")");
    }
  }
  // A stopped watcher never holds a shared address.
  watcher.ReleaseAllAddresses();
  WriteIpLog("cleanup");
  // The trace asks for the pipe's current descriptor, so it comes before the pipe is closed.
  LogClosedHandles();
  common::CloseControlPipe();
}

}  // namespace orvel::takeover
