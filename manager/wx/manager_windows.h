// The account manager's windows: its own dialogs (operation control, the
// delete confirmation), the account-source and domain dialogs it shares
// with the control panel, and the main frame.
#pragma once

#include "gui/wx/wx_ui.h"
#include "manager/domain_document.h"

namespace orvel::manager {

void RegisterManagerWindows(gui::wx::WxUi& ui);

// Shows the main frame on the document and runs until it is closed.
int RunMainFrame(gui::wx::WxUi& ui, ManagerContext& context, DomainDocument& document);

}  // namespace orvel::manager
