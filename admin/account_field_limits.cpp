/*
 * Works out how long an account name, password, full name and home folder may be, taking the last
 * two from what the first two leave unless the accounts are the system's.
 */
#include "admin/account_field_limits.h"

#include "admin/setting_catalogue.h"

namespace orvel::admin {

FieldLimits ComputeFieldLimits(common::AccountBackend backend, std::uint32_t account_length,
                               std::uint32_t password_length, std::uint32_t fullname_length) {
  FieldLimits l;
  const bool system = backend == common::AccountBackend::kSystem;
  l.account = system ? 20 : static_cast<int>(account_length > 64 ? 64 : account_length);
  l.password = static_cast<int>(password_length > 64 ? 64 : password_length);
  if (system) {
    l.full_name = 30;
    l.home = 50;
    return l;
  }
  // Compared as unsigned numbers: a negative difference never wins.
  const std::uint32_t room = 108u - static_cast<std::uint32_t>(l.account) - static_cast<std::uint32_t>(l.password);
  // Limits of 20 and 14 leave 74, so a length of 100 becomes 74.
  l.full_name = static_cast<int>(fullname_length < room ? fullname_length : room);
  // 64, 64 and 30 give 154 - 158 = -4, raised to 1; 20, 14 and 30 give 90, cut to 50.
  int home = 154 - l.account - l.password - l.full_name;
  if (home > 50) home = 50;
  l.home = home < 1 ? 1 : home;
  return l;
}

FieldLimits ReadFieldLimits(const common::AdminSettings& settings, common::AccountBackend backend) {
  return ComputeFieldLimits(backend, Read(settings, setting::kAccountLength), Read(settings, setting::kPasswordLength),
                            Read(settings, setting::kFullnameLength));
}

}  // namespace orvel::admin
