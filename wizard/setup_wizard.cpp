#include "wizard/setup_wizard.h"

#include "common/service/startup_steps.h"
#include "platform/paths/program_folder.h"
#include "wizard/older_edition.h"
#include "wizard/settings_backup.h"
#include "wizard/wizard_pages.h"
#include "wizard/wizard_strings.h"

namespace orvel::wizard {
namespace {

std::string StoredSpool(const common::AdminSettings& settings) {
  return admin::ReadStored(settings, admin::setting::kMailSpoolDir);
}

}  // namespace

std::string SpoolPreset(const common::AdminSettings& settings) {
  std::string spool = StoredSpool(settings);
  if (!spool.empty()) return spool;
  spool = common::ExpandSpoolRoot("", platform::ProgramFolder("ORVLRS"));
  while (spool.size() > 1 && spool.back() == '/') spool.pop_back();
  return spool;
}

RunSettings ReadRunSettings(const std::string& wizard_folder) {
  RunSettings run;
  run.wizard_folder = wizard_folder;
  // Read with the mirror switch off: these values are this machine's.
  const common::AdminSettings store(run.options, 0, "");
  run.productcode = admin::Read(store, admin::setting::kProductcode);
  run.clustering = admin::Read(store, admin::setting::kClustering);
  run.mirror_spool = common::ExpandSpoolRoot(StoredSpool(store), platform::ProgramFolder("ORVLRS"));
  return run;
}

int RunSetupWizard(const std::string& wizard_folder, const gui::Texts& texts, gui::Ui& ui,
                   const GroupAccess& groups) {
  // The backup is taken before anything is read or changed; without it the
  // wizard goes on (there is nothing to keep on a new installation), but a
  // cancel then takes nothing over: a file left from an earlier run is not
  // this machine's settings now.
  const std::string backup = wizard_folder + std::string(kBackupFileName);
  const bool backed_up = WriteSettingsBackup(backup);
  if (!backed_up)
    ui.Message(texts.Format(kMsgBackupNotWritten, {backup}), gui::MessageIcon::kExclamation, {});

  const RunSettings run = ReadRunSettings(wizard_folder);
  const common::AdminSettings settings(run.options, run.clustering, run.mirror_spool);
  WizardState state;
  state.answers.spool_folder = SpoolPreset(settings);
  WizardContext context{settings, texts, state, groups};
  gui::WizardSheet sheet = BuildWizardSheet(context);

  if (ui.RunDialog(sheet)) {
    if (RunFinishSteps(run, state, texts, ui) != 0) return -1;
  } else {
    // The finish steps may have switched the layer's state; the cancel
    // steps work on the settings as read at start.
    const common::AdminSettings at_start(run.options, run.clustering, run.mirror_spool);
    RunCancelSteps(at_start, backed_up ? backup : std::string(), wizard_folder, texts, ui);
  }
  ui.Launch({wizard_folder + std::string(kControlPanelProgram)});
  return 0;
}

}  // namespace orvel::wizard
