// The account source of the account manager's run: taken from the settings
// at start (the dialog is shown only while none was ever chosen) and chosen
// again with "Account Mode(&M)". The choice is written as the pair
// `UserManager` / `LDAP` with `Membership`, `MailGroup` and the export
// form `ExportPassword`; the title names the source and the place.
#pragma once

#include <string>

#include "gui/ui.h"
#include "manager/manager_context.h"

namespace orvel::manager {

struct AccountSource {
  int mode = kNoSource;  // kOwnAccounts, kSystemAccounts, kDirectoryAccounts or as stored
  std::string membership;
  std::string mail_group;
};

// The mode the settings give: with LDAP set at start and now, a UserManager
// of 1 is the directory; otherwise UserManager as stored (-1 when missing).
int StoredAccountMode(const ManagerContext& context);

// `ask` false at start: the stored source is taken without a dialog when
// there is one. Otherwise the dialog runs on the stored values; its result
// is not tested (Cancel keeps the presets, which are then written).
AccountSource SelectAccountMode(ManagerContext& context, gui::Ui& ui, bool ask);

// The folder of the own account databases: Membership, or when that is
// empty the receiver's folder (the manager's own without one); ends "/".
std::string AccountFolder(const ManagerContext& context, const std::string& membership);

// "ORVEL Mail Account Manager (<source>) (Local)".
std::string AccountModeTitle(const ManagerContext& context, int mode);

}  // namespace orvel::manager
