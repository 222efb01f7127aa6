// The setup wizard's windows: the wizard sheet and one adapter per page,
// registered with the Ui under the window names of their models.
#pragma once

#include "gui/wx/wx_ui.h"

namespace orvel::wizard {

void RegisterWizardWindows(gui::wx::WxUi& ui);

}  // namespace orvel::wizard
