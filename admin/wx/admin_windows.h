// The windows of the dialogs the administration programs share, registered
// with the Ui under the window names of their models.
#pragma once

#include "gui/wx/wx_ui.h"

namespace orvel::admin {

// Every window below.
void RegisterAdminWindows(gui::wx::WxUi& ui);

// "Management of Account" and "LDAP Details".
void RegisterAccountModeWindows(gui::wx::WxUi& ui);
// "Domain" (the domain detail).
void RegisterDomainDetailWindow(gui::wx::WxUi& ui);
// "Mailing List" (the list detail).
void RegisterListDetailWindow(gui::wx::WxUi& ui);

}  // namespace orvel::admin
