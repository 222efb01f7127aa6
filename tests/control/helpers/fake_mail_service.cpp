// Stands in for the four mail services in the control panel's tests: run by
// the service manager under any of their names, it reports running, and
// stopped when told to stop.
#include <atomic>
#include <string>

#include "platform/pipe/manual_event.h"
#include "platform/root/root.h"
#include "platform/service/dispatcher.h"

using namespace orvel::platform;

namespace {

ServiceStatusHandle g_handle = nullptr;
ManualEvent g_stop;

void Report(DWORD state) {
  ServiceStatus s;
  s.dwCurrentState = state;
  s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  SetServiceStatus(g_handle, s);
}

void Handler(DWORD control) {
  if (control != SERVICE_CONTROL_STOP) return;
  Report(SERVICE_STOP_PENDING);
  g_stop.Set();
}

void ServiceMain(DWORD argc, char** argv) {
  g_handle = RegisterServiceCtrlHandler(argc > 0 ? argv[0] : "ORVLRS", Handler);
  if (g_handle == nullptr) return;
  Report(SERVICE_RUNNING);
  g_stop.Wait(-1);
  Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
  InitRoot();
  ServiceTableEntry table[] = {{"ORVLRS", ServiceMain},
                               {"ORVLDS", ServiceMain},
                               {"ORVLPOP3S", ServiceMain},
                               {"ORVLIMAP4S", ServiceMain},
                               {nullptr, nullptr}};
  return StartServiceCtrlDispatcher(table) ? 0 : 1;
}
