// The account source of the installation, chosen on the panel's first
// start: the own account database, the system's accounts (members of the
// mail group), or an LDAP directory. Written as the pair `UserManager` /
// `LDAP` (0/0, 1/0, 1/1) with `Membership` and `MailGroup`; nothing is
// written when the choice is cancelled, and later starts only read it.
#pragma once

#include "admin/account_mode.h"
#include "control/control_context.h"
#include "gui/ui.h"

namespace orvel::control {

// Runs once at every start: while no source is stored it asks for one and
// writes it; otherwise it only takes `Membership` and `MailGroup`. Sets the
// state's account mode, membership and mail group.
void SetupAccountMode(ControlContext& context, gui::Ui& ui);

}  // namespace orvel::control
