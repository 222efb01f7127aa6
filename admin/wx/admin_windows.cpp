/*
 * Runs the registration of each shared dialog window on one `ui`.
 */
#include "admin/wx/admin_windows.h"

namespace orvel::admin {

void RegisterAdminWindows(gui::wx::WxUi& ui) {
  RegisterAccountModeWindows(ui);
  RegisterDomainDetailWindow(ui);
  RegisterListDetailWindow(ui);
}

}  // namespace orvel::admin
