/*
 * Maps catalogue rows to calls of the settings layer, with the row's type choosing the overload
 * and so the registry type. Reads pass the row's key, name and default down; a PerProgram row has
 * no default, so the caller supplies it. Writes return the layer's result, which
 * SettingWrites::Note can collect over several writes. The mailbox functions at the end build on
 * these reads.
 */
#include "admin/setting_catalogue.h"

#include "common/mailbox/mailbox_folder.h"
#include "platform/registry/registry.h"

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

// Read with the binary getter, so the NULs between the strings stay in the result.
std::string Read(const common::AdminSettings& settings, const MultiStringSetting& row) {
  return settings.GetRegBinary(row.key, row.name, "");
}

std::string ReadNonEmpty(const common::AdminSettings& settings, const TextSetting& row) {
  std::string text = Read(settings, row);
  // A row whose own default is empty can still give an empty text.
  if (text.empty()) text = std::string(row.fallback);
  return text;
}

// The row's default is passed over: a missing MailGroup gives "" here, while Read gives
// "ZEBUsers".
std::string ReadStored(const common::AdminSettings& settings, const TextSetting& row) {
  return settings.GetRegString(row.key, row.name, "");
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

LONG Write(const common::AdminSettings& settings, const MultiStringSetting& row, std::string_view value) {
  // The type is named explicitly because this goes through the general setter.
  return settings.SetRegValue(row.key, row.name, value, platform::REG_MULTI_SZ);
}

LONG SettingWrites::Note(std::string_view key, std::string_view name, LONG result) {
  // Later failures don't replace the first, and a later success doesn't clear it, so ok() stays
  // false for the object's life. The backslash keeps the text non-empty, which ok() relies on.
  if (result != 0 && failed_.empty()) failed_ = std::string(key) + "\\" + std::string(name);
  return result;
}

std::string ReadMailInBoxDir(const common::AdminSettings& settings) {
  return ReadNonEmpty(settings, setting::kMailInBoxDir);
}

std::string MailboxPattern(const common::AdminSettings& settings) {
  // The default is filled in before normalizing, so an empty stored value is completed like a real
  // pattern.
  return common::NormalizeMailInBoxDir(ReadMailInBoxDir(settings));
}

}  // namespace orvel::admin
