/*
 * Gathers the wizard's registry trees into one REGEDIT4 text and publishes it as a file.
 * WriteSettingsBackup opens the registry and passes it to BuildSettingsBackup, which puts the
 * header line first and then walks the trees through ExportRegistryTree. All of them append to a
 * single string, so the file is written once, after the last key has been read.
 */
#include "wizard/settings_backup.h"

#include <algorithm>
#include <filesystem>

#include "common/settings/key_path_check.h"
#include "common/settings/regedit4_writer.h"
#include "platform/files/atomic_file.h"

namespace orvel::wizard {
namespace {

// Whatever is not one of these four types counts as text, an unknown type number included.
bool IsTextType(std::uint32_t type) {
  return type != common::regedit4::kRegNone && type != common::regedit4::kRegBinary &&
         type != common::regedit4::kRegDword && type != common::regedit4::kRegMultiSz;
}

bool FileExists(const std::vector<std::uint8_t>& data) {
  // The data is cut at its first zero byte, so an empty value or one that starts with zero gives
  // no path and counts as a missing file.
  const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
  const std::string path(data.begin(), end);
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

}  // namespace

void ExportRegistryTree(const common::regedit4::ToolRegistry& registry, std::string& out,
                        std::string_view key_path) {
  out += common::regedit4::kLineEnd;
  out += common::regedit4::SectionLine(key_path);
  out += common::regedit4::kLineEnd;
  std::string error;
  // The section line is already written here, so an absent key still leaves its name in the
  // backup.
  if (registry.OpenKey(key_path, error) != common::regedit4::ToolRegistry::KeyState::kPresent) return;
  std::vector<std::string> errors;  // a value that cannot be read is passed over
  for (const common::regedit4::ValueEntry& value : registry.ListValues(key_path, errors)) {
    // An "ImagePath" of a type that is not text is kept without looking for its file.
    if (IsTextType(value.type) && common::regedit4::EqualNoCase(value.name, "imagepath") &&
        !FileExists(value.data)) {
      continue;
    }
    out += common::regedit4::FormatValue(value.name, value.type, value.data);
  }
  for (const std::string& sub : registry.ListSubKeys(key_path)) {
    // A key's own values come before its sub-keys, since each sub-key opens a new section.
    ExportRegistryTree(registry, out, std::string(key_path) + "\\" + sub);
  }
}

std::string BuildSettingsBackup(const common::regedit4::ToolRegistry& registry) {
  std::string text(common::regedit4::kHeaderLine);
  text += common::regedit4::kLineEnd;
  for (std::string_view tree : kWizardBackupTrees) ExportRegistryTree(registry, text, tree);
  return text;
}

bool WriteSettingsBackup(const std::string& path) {
  // This machine's store, never the mirror: the backup is of this machine.
  const common::regedit4::ToolRegistry registry({}, false);
  return platform::PublishFile(path, BuildSettingsBackup(registry), true, 0600);
}

}  // namespace orvel::wizard
