// The account source of the account manager's run: taken from the settings
// at start (the dialog is shown only while none was ever chosen) and chosen
// again with "Account Mode(&M)". The choice is written as the pair
// `UserManager` / `LDAP` (admin/account_source.h) with `Membership`,
// `MailGroup` and the export form `ExportPassword`; the title names the
// source and the place.
#pragma once

#include <string>

#include "gui/ui.h"
#include "manager/manager_context.h"

namespace orvel::manager {

struct AccountSource {
  bool chosen = false;
  AccountBackend backend = AccountBackend::kSystem;
  std::string membership;
  std::string mail_group;
};

// `ask` false at start: the stored source is taken without a dialog when
// there is one. Otherwise the dialog runs on the stored values; its result
// is not tested (Cancel keeps the presets, which are then written).
AccountSource SelectAccountMode(ManagerContext& context, gui::Ui& ui, bool ask);

// The folder of the own account databases: Membership, or when that is
// empty the receiver's folder (the manager's own without one); ends "/".
std::string AccountFolder(const ManagerContext& context, const std::string& membership);

// "ORVEL Mail Account Manager (<source>) (Local)".
std::string AccountModeTitle(const ManagerContext& context, AccountBackend backend);

}  // namespace orvel::manager
