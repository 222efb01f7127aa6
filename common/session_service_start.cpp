#include "common/session_service_start.h"

#include "common/receive_log.h"
#include "common/service_state.h"
#include "common/settings_access.h"
#include "common/startup_steps.h"
#include "mirror/reserved_name.h"

namespace orvel::common {

bool OpenSessionServiceStart(std::string_view control_pipe,
                             std::span<const SettingDef> first_block,
                             std::span<const SettingDef> second_block, ServiceStartFields fields) {
  fields.computer_name = ComputerName();
  ReadSettings(first_block, fields.values);
  if (CreateControlPipe(control_pipe) == 0) {
    CloseControlPipe();
    return false;
  }
  const std::string configured_spool = fields.values.String("MailSpoolDir");
  if (!WaitUntilSpoolReady(configured_spool)) {
    CloseControlPipe();
    return false;
  }
  // The mirror needs the spool root before the first mirrored read.
  fields.clustering = GetRegDword(kSettingsKey, "Clustering", 0);
  fields.program_folder = ServiceProgramFolder();
  fields.spool_root = ExpandSpoolRoot(configured_spool, fields.program_folder);
  SetSpoolRoot(fields.spool_root);
  SetClustering(fields.clustering);
  fields.values.SetDword("Clustering", fields.clustering);
  ReadSettings(second_block, fields.values);
  mirror::SetReservedWords(fields.values.String("ReservedWords"));
  return true;
}

void RunSessionListenerLoop(const std::function<int()>& listener, std::uint32_t address_family,
                            std::uint32_t port) {
  for (;;) {
    if (WaitControlPipe(1000) == ControlWait::kStopped) break;
    PrintBanner();
    if (StartListener(listener, address_family, port) == 0) {
      DebugPrint("(error) accept clients.\n");
      break;
    }
  }
  CloseControlPipe();
}

}  // namespace orvel::common
