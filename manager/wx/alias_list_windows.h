// The account manager's alias dialog window, and the list detail dialog
// it shares with the control panel.
#pragma once

#include "gui/wx/wx_ui.h"

namespace orvel::manager {

void RegisterAliasListWindows(gui::wx::WxUi& ui);

}  // namespace orvel::manager
