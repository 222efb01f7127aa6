#include "wizard/setup_wizard.h"

#include "common/service/startup_steps.h"
#include "platform/paths/program_folder.h"
#include "wizard/older_edition.h"
#include "wizard/settings_backup.h"
#include "wizard/wizard_pages.h"

namespace orvel::wizard {
namespace {

std::string StoredSpool(const common::AdminSettings& settings) {
  return settings.GetRegString(kZebKey, "MailSpoolDir", "");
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
  run.productcode = store.GetRegDword(kZebKey, "Productcode", 0);
  run.clustering = store.GetRegDword(kZebKey, "Clustering", 0);
  run.mirror_spool = common::ExpandSpoolRoot(StoredSpool(store), platform::ProgramFolder("ORVLRS"));
  return run;
}

int RunSetupWizard(const std::string& wizard_folder, const gui::Texts& texts, gui::Ui& ui,
                   const GroupAccess& groups) {
  // The backup is taken before anything is read or changed; without it the
  // wizard goes on (there is nothing to keep on a new installation).
  WriteSettingsBackup(wizard_folder + std::string(kBackupFileName));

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
    RunCancelSteps(at_start, wizard_folder + std::string(kBackupFileName), wizard_folder, texts, ui);
  }
  ui.Launch({wizard_folder + std::string(kControlPanelProgram)});
  return 0;
}

}  // namespace orvel::wizard
