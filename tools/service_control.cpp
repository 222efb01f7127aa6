/*
 * Runs one service command against the service manager and turns the results into an exit status.
 * RunServiceControl checks the words and opens the manager, then applies Start, Stop or Query to
 * each name or hands over to StartAutomatic, StopEverything or Configure. The two commands for the
 * whole installation take their order from PlanBootStart and reuse Start and Stop for the single
 * services. A failure on one service does not end the run; it is remembered and shows in the
 * status.
 */
#include "tools/service_control.h"

#include <algorithm>
#include <ostream>

#include "platform/service/service_manager.h"
#include "platform/service/service_wait.h"
#include "platform/service/status_file.h"
#include "tools/boot_order.h"

namespace orvel::tools {
namespace {

using platform::DWORD;

// Long enough for the delivery agent's stop wait hint of 20 s plus slack.
constexpr int kStopWaitMs = 40000;

void PrintError(std::ostream& err, const std::string& verb, const std::string& name, DWORD error) {
  err << verb << " " << name << ": error " << error;
  const char* text = platform::ServiceErrorText(error);
  if (text != nullptr && *text != '\0') err << " (" << text << ")";
  err << "\n";
}

void PrintState(std::ostream& out, const std::string& name, const platform::ServiceStatus& status) {
  out << name << ": " << platform::ServiceStateName(status.dwCurrentState);
  if (status.dwProcessId != 0) out << " pid " << status.dwProcessId;
  if (status.dwCurrentState == platform::SERVICE_STOPPED && status.dwWin32ExitCode != 0) {
    out << " exit code " << status.dwWin32ExitCode;
  }
  out << "\n";
}

bool Start(const std::string& name, std::ostream& out, std::ostream& err) {
  DWORD error = 0;
  platform::ServiceStatus status;
  if (platform::StartServiceAndWait(name, platform::kServiceRequestTimeoutMs, &status, &error)) {
    PrintState(out, name, status);
    return true;
  }
  if (error == platform::ERROR_SERVICE_ALREADY_RUNNING) {
    out << name << ": already running\n";
    return true;
  }
  // After a timeout the state last seen says more than an error number, so it is printed in place
  // of one; the result is still a failure.
  if (error == platform::ERROR_SERVICE_REQUEST_TIMEOUT) {
    PrintState(out, name, status);
    return false;
  }
  PrintError(err, "start", name, error);
  return false;
}

bool Stop(const std::string& name, std::ostream& out, std::ostream& err) {
  DWORD error = 0;
  platform::ServiceStatus status;
  if (platform::StopServiceAndWait(name, kStopWaitMs, &status, &error)) {
    PrintState(out, name, status);
    return true;
  }
  if (error == platform::ERROR_SERVICE_NOT_ACTIVE) {
    out << name << ": not running\n";
    return true;
  }
  if (error != platform::ERROR_SERVICE_REQUEST_TIMEOUT) {
    PrintError(err, "stop", name, error);
  } else if (status.dwCurrentState == platform::SERVICE_STOPPED) {
    err << "stop " << name << ": stopped, but its process has not ended after " << kStopWaitMs / 1000
        << " s\n";
  } else {
    err << "stop " << name << ": still " << platform::ServiceStateName(status.dwCurrentState) << " after "
        << kStopWaitMs / 1000 << " s\n";
  }
  return false;
}

bool Query(const std::string& name, std::ostream& out, std::ostream& err) {
  DWORD error = 0;
  platform::ServiceStatus status;
  if (!platform::QueryServiceStatus(name, &status, &error)) {
    PrintError(err, "query", name, error);
    return false;
  }
  PrintState(out, name, status);
  // A query that works still gives false for a service that is starting, paused or stopped, which
  // is how the exit status tells whether all of them run.
  return status.dwCurrentState == platform::SERVICE_RUNNING;
}

void PrintUsage(std::ostream& err) {
  err << "usage: orvlsc start|stop|query NAME...\n"
         "       orvlsc config NAME auto|demand|disabled\n"
         "       orvlsc start-auto | stop-all\n"
         "  start       starts each installed service and waits until it runs\n"
         "  stop        stops each service and waits until it has stopped\n"
         "  query       prints each service's state (exit 0 when all run)\n"
         "  config      sets the service's start type\n"
         "  start-auto  starts every automatic service after its dependencies\n"
         "  stop-all    stops every running service, dependants first\n";
}

std::vector<BootService> InstalledServices() {
  std::vector<BootService> installed;
  for (const std::string& name : platform::EnumServices()) {
    platform::ServiceConfig config;
    // A service whose configuration cannot be read is left out, so the planner treats a dependency
    // on it as a facility of the system and not as an obstacle.
    if (!platform::QueryServiceConfig(name, &config)) continue;
    installed.push_back({config.name, config.start_type, config.dependencies});
  }
  return installed;
}

int StartAutomatic(std::ostream& out, std::ostream& err) {
  const BootPlan plan = PlanBootStart(InstalledServices());
  for (const std::string& line : plan.refused) err << line << "\n";
  // A refused service already makes the whole command fail, though the services in the order are
  // still started.
  bool all = plan.refused.empty();
  for (const std::string& name : plan.order) {
    // The loop goes on after a failure, so a service is tried even when one it depends on did not
    // start.
    if (!Start(name, out, err)) all = false;
  }
  return all ? kControlOk : kControlFailed;
}

int StopEverything(std::ostream& out, std::ostream& err) {
  // Dependants first: the reverse of the order a start of all would take.
  std::vector<BootService> installed = InstalledServices();
  // Only this copy is changed, not the installed configuration. A service that is disabled or
  // started on demand may be running too, and the planner would refuse the first and pass over the
  // second unless something automatic needed it.
  for (BootService& s : installed) s.start_type = platform::SERVICE_AUTO_START;
  const BootPlan plan = PlanBootStart(installed);
  bool all = true;
  // If B depends on A, the plan is A, B and the walk backwards stops B before A.
  for (auto it = plan.order.rbegin(); it != plan.order.rend(); ++it) {
    platform::ServiceStatus status;
    // Skipping stopped services avoids a "not running" line for each; one whose state cannot be
    // read is skipped as well and does not count as a failure.
    if (!platform::QueryServiceStatus(*it, &status) || status.dwCurrentState == platform::SERVICE_STOPPED) {
      continue;
    }
    if (!Stop(*it, out, err)) all = false;
  }
  // Services outside the plan (rings of dependencies) are stopped too.
  for (const BootService& s : installed) {
    // With every start type set to automatic, the plan leaves out the members of a ring and
    // whatever depends on them. No dependency order exists for a ring, so these are stopped in the
    // order they were listed.
    if (std::find(plan.order.begin(), plan.order.end(), s.name) != plan.order.end()) continue;
    platform::ServiceStatus status;
    if (platform::QueryServiceStatus(s.name, &status) && status.dwCurrentState != platform::SERVICE_STOPPED &&
        !Stop(s.name, out, err)) {
      all = false;
    }
  }
  return all ? kControlOk : kControlFailed;
}

int Configure(const std::string& name, const std::string& type, std::ostream& out, std::ostream& err) {
  platform::ServiceConfigChange change;
  if (type == "auto")
    change.start_type = platform::SERVICE_AUTO_START;
  else if (type == "demand")
    change.start_type = platform::SERVICE_DEMAND_START;
  else if (type == "disabled")
    change.start_type = platform::SERVICE_DISABLED;
  // The start type is still unset when the word matched none of the three, which are compared with
  // regard to case; nothing has been sent to the manager yet.
  if (!change.start_type) {
    PrintUsage(err);
    return kControlUsage;
  }
  DWORD error = 0;
  if (!platform::ChangeServiceConfig(name, change, &error)) {
    PrintError(err, "config", name, error);
    return kControlFailed;
  }
  out << name << ": start " << type << "\n";
  return kControlOk;
}

}  // namespace

int RunServiceControl(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const bool whole_installation = words.size() == 1 && (words[0] == "start-auto" || words[0] == "stop-all");
  const bool config = !words.empty() && words[0] == "config";
  // The size tests guard the later access to words[1] and words[2]: `start-auto` alone passes,
  // while `query` alone and `config NAME` get the usage text.
  if ((words.size() < 2 && !whole_installation) || (config && words.size() != 3)) {
    PrintUsage(err);
    return kControlUsage;
  }
  if (whole_installation || config) {
    DWORD error = 0;
    if (!platform::OpenSCManager(&error)) {
      PrintError(err, words[0], "service manager", error);
      return kControlFailed;
    }
    if (config) return Configure(words[1], words[2], out, err);
    return words[0] == "start-auto" ? StartAutomatic(out, err) : StopEverything(out, err);
  }
  const std::string& verb = words[0];
  bool (*action)(const std::string&, std::ostream&, std::ostream&) = nullptr;
  if (verb == "start")
    action = Start;
  else if (verb == "stop")
    action = Stop;
  else if (verb == "query")
    action = Query;
  // This also catches `start-auto` or `stop-all` followed by a further word, which passes the
  // count above but names no action here. The test comes before the manager is opened, so a wrong
  // verb gives the usage status even when the manager is unavailable.
  if (action == nullptr) {
    PrintUsage(err);
    return kControlUsage;
  }
  DWORD error = 0;
  if (!platform::OpenSCManager(&error)) {
    PrintError(err, verb, "service manager", error);
    return kControlFailed;
  }
  bool all = true;
  // Index 0 holds the verb. Names are handled one after the other in the order given, so for
  // services that depend on each other the caller's order matters.
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (!action(words[i], out, err)) all = false;
  }
  return all ? kControlOk : kControlFailed;
}

}  // namespace orvel::tools
