/*
 * Registers the front end's three windows with the Ui in one call.
 */
#include "logreport/wx/front_windows.h"

namespace orvel::logreport {

void RegisterFrontWindows(gui::wx::WxUi& ui) {
  RegisterAnalysisWindow(ui);
  RegisterSenderEntryWindow(ui);
  RegisterAboutWindow(ui);
}

}  // namespace orvel::logreport
