// The setup wizard's run from start to end: the backup of the current
// settings, the wizard's pages, then the finish steps (Finish) or the
// cancel steps (any other end), and at last the control panel, started
// from the wizard's own folder and not waited for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gui/string_table.h"
#include "gui/ui.h"
#include "gui/wizard_sheet.h"
#include "wizard/finish_steps.h"
#include "wizard/wizard_state.h"

namespace orvel::wizard {

inline constexpr std::string_view kControlPanelProgram = "orvlcontrol";
inline constexpr std::string_view kPartnerFileName = "mmlist.dat";

// The spool folder offered first: `MailSpoolDir` as stored, else the
// installation's spool as the services take it by default.
std::string SpoolPreset(const common::AdminSettings& settings);

// What the run reads before the sheet opens (after the backup): the
// product code, the mirror switch and the mirror's spool.
RunSettings ReadRunSettings(const std::string& wizard_folder);

// The whole run; the exit status (0, or -1 when the spool folder could not
// be made). `groups`: the machine's groups as the group pages reach them.
int RunSetupWizard(const std::string& wizard_folder, const gui::Texts& texts, gui::Ui& ui,
                   const GroupAccess& groups);

}  // namespace orvel::wizard
