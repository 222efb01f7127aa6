/*
 * Turns the administration programs' requests into existence checks: a right is granted to
 * whatever name exists, and a group is created only if the name is free.
 */
#include "platform/accounts/account_rights.h"

#include "platform/accounts/account_admin.h"

namespace orvel::platform {

int SetBatchLogonRight(std::string_view account, std::string_view, bool) {
  if (SystemGroupExists(account) == kNerrSuccess || SystemUserExists(account) == kNerrSuccess) {
    return 0;
  }
  return kRightFailed;
}

int CreateLocalGroup(std::string_view, std::string_view group, std::string_view) {
  if (SystemGroupExists(group) == kNerrSuccess) return kNerrGroupExists;
  return SystemAccounts().AddGroup(group);
}

}  // namespace orvel::platform
