// The longest account name, password, full name and home folder that the
// account programs take, from the settings: the web manager's start-up and
// the account manager's account dialog and import compute them the same
// way. Machine accounts have fixed limits (20, the password limit, 30, 50);
// the other sources take AccountLength (at most 64), PasswordLength (at
// most 64), FullnameLength lowered to 108 less the two limits when that is
// smaller and not negative, and 154 less the three as the home limit, at
// most 50 and at least 1.
#pragma once

#include <cstdint>

#include "common/accounts/accounts.h"
#include "common/settings/admin_settings.h"

namespace orvel::admin {

struct FieldLimits {
  int account = 20;
  int password = 14;
  int full_name = 30;
  int home = 50;
};

FieldLimits ComputeFieldLimits(common::AccountBackend backend, std::uint32_t account_length,
                               std::uint32_t password_length, std::uint32_t fullname_length);

// The same from AccountLength, PasswordLength and FullnameLength.
FieldLimits ReadFieldLimits(const common::AdminSettings& settings, common::AccountBackend backend);

}  // namespace orvel::admin
