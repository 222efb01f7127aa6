// The account manager's windows: its own dialogs (operation control, the
// delete confirmation), the account-source and domain dialogs it shares
// with the control panel, and the main frame.
#pragma once

#include <memory>
#include <string_view>

#include "gui/wx/program_icon.h"
#include "gui/wx/wx_ui.h"
#include "manager/domain_document.h"

namespace orvel::manager {

// Registers the window class of a dialog model under its window name.
template <class Window, class Model>
void RegisterWindow(gui::wx::WxUi& ui, std::string_view name) {
  ui.RegisterDialog(name,
                    [](wxWindow*, gui::DialogModel& model, gui::wx::WxUi& ui) -> std::unique_ptr<wxDialog> {
                      return std::make_unique<Window>(ui, dynamic_cast<Model&>(model));
                    });
}

void RegisterManagerWindows(gui::wx::WxUi& ui);
// The account and password-file dialogs of the user commands.
void RegisterAccountWindows(gui::wx::WxUi& ui);
// The mail control and hours-of-use dialogs of the mailbox commands.
void RegisterMailboxWindows(gui::wx::WxUi& ui);
// The About box.
void RegisterAboutWindow(gui::wx::WxUi& ui);

// The program's icon: the main frame's, the About box's.
wxIconBundle ManagerIcons();

// Shows the main frame on the document and runs until it is closed.
int RunMainFrame(gui::wx::WxUi& ui, ManagerContext& context, DomainDocument& document);

}  // namespace orvel::manager
