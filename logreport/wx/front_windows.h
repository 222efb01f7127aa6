// The front end's windows: one adapter per dialog model, registered with the
// Ui under the models' window names.
#pragma once

#include "gui/wx/program_icon.h"
#include "gui/wx/wx_ui.h"

namespace orvel::logreport {

void RegisterFrontWindows(gui::wx::WxUi& ui);

// The adapters, one file each.
void RegisterAnalysisWindow(gui::wx::WxUi& ui);
void RegisterSenderEntryWindow(gui::wx::WxUi& ui);
void RegisterAboutWindow(gui::wx::WxUi& ui);

// The program's icon, in the main window's sizes.
wxIconBundle TallyrawinIcons();

}  // namespace orvel::logreport
