// A small service built on the service frame, for the frame's tests: it
// makes its control pipe, records each wake-up and its stop in
// $ORVEL_ROOT/testsvc.log, and waits ORVEL_TESTSVC_PHASE_MS milliseconds
// while it is start-pending and again while it is stop-pending, so that a
// test watching its status file sees every state.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "common/service/event_source.h"
#include "common/service/service_frame.h"
#include "common/service/service_state.h"
#include "common/service/startup_steps.h"
#include "platform/files/text_file.h"
#include "platform/root/root.h"

namespace {

using orvel::common::DWORD;

constexpr const char* kPipe = "\\\\.\\pipe\\ORVEL TESTSVC";

void Record(const char* what) {
  orvel::platform::AppendLogLine(orvel::platform::RootPath() / "testsvc.log", what);
}

void Phase() {
  const char* ms = std::getenv("ORVEL_TESTSVC_PHASE_MS");
  if (ms != nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
}

void ServiceStart(DWORD, char**) {
  orvel::common::ServiceStopFlag() = false;
  orvel::common::AddEventSource(orvel::common::CurrentService().service_name);
  Phase();
  if (orvel::common::CreateControlPipe(kPipe) == 0) return;
  Record("running");
  while (true) {
    const auto result = orvel::common::WaitControlPipe(1000);
    if (result == orvel::common::ControlWait::kStopped) break;
    if (result == orvel::common::ControlWait::kWoken) Record("woken");
  }
  Record("stopping");
  Phase();
  orvel::common::CloseControlPipe();
}

void ServiceStop() {
  orvel::common::DebugPrint("Service Stoped.\n");
  orvel::common::SignalStopEvent();
  orvel::common::ServiceStopFlag() = true;
}

}  // namespace

int main(int argc, char** argv) {
  const orvel::common::ServiceDefinition definition{
      .service_name = "ORVLTESTSVC",
      .display_name = "ORVEL Test Service",
      .version_label = "(0.01)",
      .stop_wait_hint = 5000,
      .service_start = ServiceStart,
      .service_stop = ServiceStop,
  };
  return orvel::common::RunServiceProgram(definition, argc, argv);
}
