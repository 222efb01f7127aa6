/*
 * Maps the stored pair of numbers to one enumeration value and back, telling a source never
 * written from a chosen one.
 */
#include "admin/account_source.h"

#include "admin/setting_catalogue.h"

namespace orvel::admin {

AccountSource ReadAccountSource(const common::AdminSettings& settings, AccountBackend when_unset) {
  // Marks an absent value, so a stored 4294967295 would count as not chosen too.
  constexpr std::uint32_t kMissing = 0xFFFFFFFFu;
  const std::uint32_t user_manager = Read(settings, setting::kUserManager, kMissing);
  AccountSource source;
  source.chosen = user_manager != kMissing;
  const std::uint32_t unset = when_unset == AccountBackend::kAccountDb ? 0 : 1;
  source.backend =
      common::AccountBackendOf(source.chosen ? user_manager : unset, Read(settings, setting::kLdap));
  return source;
}

void WriteAccountSource(SettingWrites& writes, AccountBackend backend) {
  // Zeroed for both other sources, since a leftover 1 would turn the machine's accounts into the
  // directory.
  writes.Write(setting::kLdap, backend == AccountBackend::kLdap ? 1 : 0);
  writes.Write(setting::kUserManager, backend == AccountBackend::kAccountDb ? 0 : 1);
}

bool WriteAccountSource(const common::AdminSettings& settings, AccountBackend backend) {
  SettingWrites writes(settings);
  WriteAccountSource(writes, backend);
  return writes.ok();
}

}  // namespace orvel::admin
