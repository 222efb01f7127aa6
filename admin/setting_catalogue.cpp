#include "admin/setting_catalogue.h"

#include "common/mailbox/mailbox_folder.h"

namespace orvel::admin {

std::uint32_t Read(const common::AdminSettings& settings, const DwordSetting& row) {
  return settings.GetRegDword(row.key, row.name, row.fallback);
}

std::uint32_t Read(const common::AdminSettings& settings, const DwordSettingPerProgram& row,
                   std::uint32_t program_default) {
  return settings.GetRegDword(row.key, row.name, program_default);
}

std::string Read(const common::AdminSettings& settings, const TextSetting& row) {
  return settings.GetRegString(row.key, row.name, row.fallback);
}

std::string Read(const common::AdminSettings& settings, const TextSettingPerProgram& row,
                 std::string_view program_default) {
  return settings.GetRegString(row.key, row.name, program_default);
}

std::string Read(const common::AdminSettings& settings, const BinarySetting& row) {
  return settings.GetRegBinary(row.key, row.name, "");
}

LONG Write(const common::AdminSettings& settings, const DwordSetting& row, std::uint32_t value) {
  return settings.SetRegDword(row.key, row.name, value);
}

LONG Write(const common::AdminSettings& settings, const DwordSettingPerProgram& row, std::uint32_t value) {
  return settings.SetRegDword(row.key, row.name, value);
}

LONG Write(const common::AdminSettings& settings, const TextSetting& row, std::string_view value) {
  return settings.SetRegString(row.key, row.name, value);
}

LONG Write(const common::AdminSettings& settings, const TextSettingPerProgram& row, std::string_view value) {
  return settings.SetRegString(row.key, row.name, value);
}

LONG Write(const common::AdminSettings& settings, const BinarySetting& row, std::string_view value) {
  return settings.SetRegBinary(row.key, row.name, value);
}

std::string ReadMailInBoxDir(const common::AdminSettings& settings) {
  std::string pattern = Read(settings, setting::kMailInBoxDir);
  if (pattern.empty()) pattern = std::string(setting::kMailInBoxDir.fallback);
  return pattern;
}

std::string MailboxPattern(const common::AdminSettings& settings) {
  return common::NormalizeMailInBoxDir(ReadMailInBoxDir(settings));
}

}  // namespace orvel::admin
