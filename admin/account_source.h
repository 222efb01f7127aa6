// The account source of the installation as every administration program
// reads and writes it: the pair UserManager / LDAP of the shared settings,
// through one function each way, with the one enumeration of the sources
// (common::AccountBackend) that the services use too.
//
// The choice is the services' rule, since the services are the ones that
// resolve the accounts: UserManager 0 is the own account database, any
// other value the machine's accounts, or the directory when LDAP is
// non-zero. A missing UserManager is reported as not chosen (the windowed
// programs ask for the source while none was ever chosen) and reads as the
// program's own default: the services' 1 (the machine's accounts, or the
// directory) unless the program names another; the web manager takes its
// own account database then.
#pragma once

#include "admin/setting_catalogue.h"
#include "common/accounts/accounts.h"
#include "common/settings/admin_settings.h"

namespace orvel::admin {

using common::AccountBackend;

struct AccountSource {
  bool chosen = false;  // UserManager is stored
  AccountBackend backend = AccountBackend::kSystem;
};

AccountSource ReadAccountSource(const common::AdminSettings& settings,
                                AccountBackend when_unset = AccountBackend::kSystem);

// Writes the choice as UserManager / LDAP: 0 / 0 the own database, 1 / 0
// the machine's accounts, 1 / 1 the directory. False when either value
// could not be written.
[[nodiscard]] bool WriteAccountSource(const common::AdminSettings& settings, AccountBackend backend);
// The same as one step of a caller's writes.
void WriteAccountSource(SettingWrites& writes, AccountBackend backend);

}  // namespace orvel::admin
