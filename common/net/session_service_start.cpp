/*
 * Takes a session server from its first settings block through its listener loop to its stop. The
 * opening fills the shared settings record in steps that build on each other. The folder step
 * reads the spool root and computer name left there, so it belongs after an opening that returned
 * true. The loop comes last and closes the control pipe that the opening created.
 */
#include "common/net/session_service_start.h"

#include <filesystem>
#include <system_error>

#include "common/service/receive_log.h"
#include "common/service/service_state.h"
#include "common/service/startup_steps.h"
#include "common/settings/settings_access.h"
#include "platform/net/computer_name.h"
#include "platform/paths/expand.h"

namespace orvel::common {

bool OpenSessionServiceStart(std::string_view control_pipe, ServiceSettings& settings,
                             const std::function<void()>& read_first_block,
                             const std::function<void()>& read_second_block) {
  settings.computer_name = platform::ComputerName();
  read_first_block();
  if (CreateControlPipe(control_pipe) == 0) {
    CloseControlPipe();
    return false;
  }
  if (!WaitUntilSpoolReady(settings.mail_spool_dir)) {
    CloseControlPipe();
    return false;
  }
  // The mirror needs the spool root before the first mirrored read.
  settings.program_folder = ServiceProgramFolder();
  settings.spool_root = ExpandSpoolRoot(settings.mail_spool_dir, settings.program_folder);
  SetSpoolRoot(settings.spool_root);
  read_second_block();
  return true;
}

void MakeSessionSpoolFolders(const ServiceSettings& s, std::string_view queue_folder,
                             std::string_view access_log_folder, bool access_log_on,
                             std::string_view trace_folder, bool trace_on) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root(s.spool_root);
  fs::create_directories(root, ec);
  // Makes one level only and does not throw on failure, so a parent has to come before its child,
  // as the access log folder does before its computer level.
  const auto make = [](const fs::path& folder) {
    std::error_code ignored;
    fs::create_directory(folder, ignored);
  };
  make(root / platform::WithTrailingSlash(queue_folder));
  const bool clustering = s.clustering != 0;
  if (access_log_on) {
    make(root / std::string(access_log_folder));
    if (clustering) make(root / std::string(access_log_folder) / s.computer_name);
  }
  if (clustering) {
    // Where the trace folder does not exist, this makes nothing, because the missing parent is not
    // created.
    if (trace_on) make(root / std::string(trace_folder) / s.computer_name);
    make(root / "cluster");
  }
  make(root / "authlock");
  make(root / "iplock");
  make(root / "temp");
}

void WriteSettingsDump(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    DebugPrint("%s\n", line.c_str());
    WriteReceiveLog(0, line);
  }
}

void RunSessionListenerLoop(const std::function<int()>& listener, std::uint32_t address_family,
                            std::uint32_t port, SessionCounter& sessions) {
  for (;;) {
    // Also spaces out restarts: a nonzero listener result comes back to this wait before the next
    // run, while zero leaves the loop.
    if (WaitControlPipe(1000) == ControlWait::kStopped) break;
    PrintBanner();
    if (StartListener(listener, address_family, port) == 0) {
      DebugPrint("(error) accept clients.\n");
      break;
    }
  }
  CloseControlPipe();
  sessions.WaitForNone(kStopGrace);
}

}  // namespace orvel::common
