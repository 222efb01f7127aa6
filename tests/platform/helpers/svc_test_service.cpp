// A tiny service program built on the dispatcher, for the service tests.
//
// Run by the service manager it enters the dispatcher; with "-debug" it
// runs in the console. Its behaviour comes from DWORD values of its
// Parameters key:
//   StartDelayMs  time spent in start-pending before reporting running
//   ExitCode      exit code of the final stopped report
//   AbortRunning  1: the process dies once running, without a stop report
// It prints "running" and "stopped" lines (seen in console mode) and creates
// $ORVEL_ROOT/<name>.ready just before it reports running.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "platform/pipe/manual_event.h"
#include "platform/registry/registry.h"
#include "platform/root/root.h"
#include "platform/service/dispatcher.h"

using namespace orvel::platform;

namespace {

std::string g_name;
ServiceStatusHandle g_handle = nullptr;
ManualEvent g_stop;
std::atomic<DWORD> g_state{SERVICE_STOPPED};

DWORD Parameter(const char* value, DWORD fallback) {
  return RegReadDword("SYSTEM\\CurrentControlSet\\Services\\" + g_name + "\\Parameters", value, fallback);
}

void Report(DWORD state, DWORD exit_code, DWORD wait_hint) {
  static DWORD check_point = 1;
  ServiceStatus s;
  s.dwCurrentState = state;
  s.dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP;
  s.dwWin32ExitCode = exit_code;
  s.dwWaitHint = wait_hint;
  s.dwCheckPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : check_point++;
  g_state = state;
  SetServiceStatus(g_handle, s);
}

void Handler(DWORD control) {
  if (control == SERVICE_CONTROL_STOP) {
    Report(SERVICE_STOP_PENDING, 0, 5000);
    printf("stop requested\n");
    fflush(stdout);
    g_stop.Set();
  } else {
    Report(g_state, 0, 0);
  }
}

void ServiceMain(DWORD argc, char** argv) {
  g_name = argc > 0 ? argv[0] : "SVCTEST";
  g_handle = RegisterServiceCtrlHandler(g_name.c_str(), Handler);
  if (g_handle == nullptr) return;
  Report(SERVICE_START_PENDING, 0, 3000);
  std::this_thread::sleep_for(std::chrono::milliseconds(Parameter("StartDelayMs", 0)));
  printf("running\n");
  fflush(stdout);
  std::ofstream(RootPath() / (g_name + ".ready")) << "ready\n";
  Report(SERVICE_RUNNING, 0, 0);
  if (Parameter("AbortRunning", 0) != 0) _exit(3);
  g_stop.Wait(-1);
  Report(SERVICE_STOPPED, Parameter("ExitCode", 0), 0);
  printf("stopped\n");
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  InitRoot();
  if (argc > 1 && strcmp(argv[1], "-debug") == 0) {
    const char* name = argc > 2 ? argv[2] : "SVCTEST";
    char* args[] = {const_cast<char*>(name), nullptr};
    RunServiceInConsole(name, ServiceMain, 1, args);
    return 0;
  }
  ServiceTableEntry table[] = {{"SVCTEST", ServiceMain}, {"SVCOTHER", ServiceMain}, {nullptr, nullptr}};
  DWORD error = 0;
  if (!StartServiceCtrlDispatcher(table, &error)) {
    printf("dispatcher failed %u\n", error);
    return 1;
  }
  return 0;
}
