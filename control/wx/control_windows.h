// The control panel's windows: one adapter per dialog and page, registered
// with the Ui under the window names of their models; the dialogs it shares
// with the account manager come from admin/wx.
#pragma once

#include "control/control_context.h"
#include "gui/wx/wx_ui.h"

namespace orvel::control {

void RegisterControlWindows(gui::wx::WxUi& ui, const ControlContext& context);

// The adapters, one file each.
void RegisterServicesPage(gui::wx::WxUi& ui);
void RegisterSetupPage(gui::wx::WxUi& ui);
void RegisterDomainWindows(gui::wx::WxUi& ui);
void RegisterRelayLoggingPages(gui::wx::WxUi& ui);
void RegisterFilterSslPages(gui::wx::WxUi& ui);
void RegisterAboutPage(gui::wx::WxUi& ui);
void RegisterDetailDialogs(gui::wx::WxUi& ui);
void RegisterSmallDialogs(gui::wx::WxUi& ui);
// The Aliases and Lists pages (the list detail dialog is admin/wx).
void RegisterListWindows(gui::wx::WxUi& ui);
void RegisterSheet(gui::wx::WxUi& ui, const ControlContext& context);

}  // namespace orvel::control
