/*
 * Installs, starts, stops and removes a service through the service manager and tells the outcome
 * in messages. Each of these four steps opens the manager first and returns without a message when
 * that fails, then checks whether the service exists or what state it is in before acting. The
 * waits are bounded but block the caller until they end. Removal is the longest path: stop, wait
 * for the state, wait for the process, delete the service, then its event source.
 */
#include "control/mail_services.h"

#include "control/control_strings.h"
#include "platform/service/service_manager.h"

namespace orvel::control {
namespace {

using platform::DWORD;

// How long a start or a stop is followed before the row shows the pending
// state (the page refreshes pending rows by itself).
constexpr int kSettleMs = 10000;
// How long a removal waits for the service to stop (the delivery agent's
// stop may take 20 s).
constexpr int kRemoveStopMs = 40000;

// Without an argument the text is shown as it stands; otherwise Format puts the argument into it.
void Say(const ControlContext& context, gui::Ui& ui, int id, std::string_view arg = {}) {
  ui.Message(arg.empty() ? std::string(context.texts(id)) : context.texts.Format(id, {arg}),
             gui::MessageIcon::kExclamation, {});
}

}  // namespace

std::string ServiceProgramPath(const ControlContext& context, const ServiceRow& row) {
  return context.state.program_folder + std::string(row.program);
}

// A service that is not installed is left alone. The result of the change is not passed on, and a
// running service keeps running, since only its configuration changes.
void DemoteOlderService(std::string_view service, std::uint32_t service_type) {
  if (service.empty() || !platform::OpenService(service)) return;
  platform::ServiceConfigChange change;
  change.service_type = service_type;
  change.start_type = platform::SERVICE_DEMAND_START;
  change.error_control = platform::SERVICE_ERROR_IGNORE;
  platform::ChangeServiceConfig(service, change);
}

bool InstallMailService(const ControlContext& context, gui::Ui& ui, const ServiceRow& row,
                        const InstallMessages& messages, const std::string& account) {
  if (!platform::OpenSCManager()) return false;
  const std::string path = ServiceProgramPath(context, row);
  // The lookup comes before the creation, so a service that is already installed gets its own
  // message instead of the general failure.
  if (platform::OpenService(row.name)) {
    Say(context, ui, messages.already_inserted, path);
    return false;
  }
  platform::ServiceConfig config;
  config.name = std::string(row.name);
  config.display_name = std::string(row.display_name);
  config.service_type = platform::SERVICE_WIN32_OWN_PROCESS;
  config.start_type = platform::SERVICE_AUTO_START;
  config.error_control = platform::SERVICE_ERROR_NORMAL;
  config.image_path = path;
  config.dependencies = {"tcpip"};
  config.account = account;
  if (!platform::CreateService(config)) {
    Say(context, ui, messages.not_inserted, path);
    return false;
  }
  Say(context, ui, messages.inserted, path);
  return true;
}

void StartMailService(const ControlContext& context, gui::Ui& ui, const ServiceRow& row) {
  if (!platform::OpenSCManager()) return;
  platform::ServiceStatus status;
  if (!platform::QueryServiceStatus(row.name, &status)) {
    Say(context, ui, kMsgStartNotInstalled);
    return;
  }
  // A running or pending service ends the call here without a message.
  if (status.dwCurrentState != platform::SERVICE_STOPPED) return;
  // A process that reported "stopped" may still be ending; a new one can
  // start only after it.
  platform::WaitForServiceProcessEnd(row.name, kSettleMs);
  if (!platform::StartService(row.name)) {
    Say(context, ui, kMsgServiceNotStarted);
    return;
  }
  platform::WaitForServiceState(row.name, platform::SERVICE_RUNNING, kSettleMs);
  Say(context, ui, kMsgServiceStarted);
}

void StopMailService(const ControlContext& context, gui::Ui& ui, std::string_view service, bool quiet) {
  if (service.empty() || !platform::OpenSCManager()) return;
  platform::ServiceStatus status;
  if (!platform::QueryServiceStatus(service, &status)) {
    if (!quiet) Say(context, ui, kMsgStopNotInstalled);
    return;
  }
  // Only a running service is sent the stop; in any other state the call ends without a message,
  // whatever `quiet` says.
  if (status.dwCurrentState != platform::SERVICE_RUNNING) return;
  if (!platform::ControlService(service, platform::SERVICE_CONTROL_STOP, &status)) {
    if (!quiet) Say(context, ui, kMsgServiceNotStopped);
    return;
  }
  platform::WaitForServiceState(service, platform::SERVICE_STOPPED, kSettleMs);
  if (!quiet) Say(context, ui, kMsgServiceStopped);
}

void RemoveMailService(const ControlContext& context, gui::Ui& ui, const ServiceRow& row) {
  if (!platform::OpenSCManager()) return;
  platform::ServiceStatus status;
  if (!platform::QueryServiceStatus(row.name, &status)) {
    Say(context, ui, kMsgDeleteNotInstalled);
    return;
  }
  bool stop_sent = false;
  if (status.dwCurrentState == platform::SERVICE_RUNNING) {
    if (!platform::ControlService(row.name, platform::SERVICE_CONTROL_STOP, &status)) {
      Say(context, ui, kMsgDeleteNotStopped);
      return;
    }
    stop_sent = true;
    const std::string text = context.texts.Format(kStoppingService, {row.name});
    const auto progress = ui.StartProgress(row.name, text, 1);
    // The process is waited for only once the stopped state has been seen. Each wait has its own
    // limit, so both together can take up to 80 seconds (2 x 40000 ms).
    const bool stopped = platform::WaitForServiceState(row.name, platform::SERVICE_STOPPED, kRemoveStopMs) &&
                         platform::WaitForServiceProcessEnd(row.name, kRemoveStopMs);
    if (progress) progress->Update(1, text);
    if (!stopped) {
      Say(context, ui, kMsgDeleteNotStopped);
      return;
    }
  } else if (status.dwCurrentState != platform::SERVICE_STOPPED) {
    // Pending: neither stopped nor able to take a stop now.
    Say(context, ui, kMsgDeleteNotStopped);
    return;
  }
  // Reached only with the service seen as stopped, either by the query or after the waits above.
  if (!platform::DeleteService(row.name)) {
    Say(context, ui, stop_sent ? kMsgServiceNotDeleted : kMsgDeleteNotStopped);
    return;
  }
  // Comes last so that a service that could not be deleted keeps its event source.
  context.settings.DeleteRegTree(std::string(kEventSourceKeyPrefix) + std::string(row.name));
  Say(context, ui, kMsgServiceDeleted);
}

}  // namespace orvel::control
