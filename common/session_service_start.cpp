/*
 * Takes a session server from its settings to its accept loop; the loop may be entered only after
 * the opening returned true, because it waits on the control pipe made there and closes it.
 */
#include "common/session_service_start.h"

#include "common/receive_log.h"
#include "common/service_state.h"
#include "common/settings_access.h"
#include "common/startup_steps.h"

namespace orvel::common {

bool OpenSessionServiceStart(std::string_view control_pipe, ServiceSettings& settings,
                             const std::function<void()>& read_first_block,
                             const std::function<void()>& read_second_block) {
  settings.computer_name = ComputerName();
  read_first_block();
  // Made before the spool wait, so that a stop can end that wait.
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

void RunSessionListenerLoop(const std::function<int()>& listener, std::uint32_t address_family,
                            std::uint32_t port) {
  for (;;) {
    // A wake-up and a timeout are treated alike: both start the listener again.
    if (WaitControlPipe(1000) == ControlWait::kStopped) break;
    PrintBanner();
    // Zero ends the loop; other results lead back to the wait, where a stop is noticed.
    if (StartListener(listener, address_family, port) == 0) {
      DebugPrint("(error) accept clients.\n");
      break;
    }
  }
  CloseControlPipe();
}

}  // namespace orvel::common
