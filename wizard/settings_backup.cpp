#include "wizard/settings_backup.h"

#include <algorithm>
#include <filesystem>

#include "backup/key_path_check.h"
#include "backup/regedit4_writer.h"
#include "platform/files/atomic_file.h"

namespace orvel::wizard {
namespace {

bool IsTextType(std::uint32_t type) {
  return type != backup::kRegNone && type != backup::kRegBinary && type != backup::kRegDword &&
         type != backup::kRegMultiSz;
}

bool FileExists(const std::vector<std::uint8_t>& data) {
  const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
  const std::string path(data.begin(), end);
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

}  // namespace

void ExportRegistryTree(const backup::ToolRegistry& registry, std::string& out, std::string_view key_path) {
  out += backup::kLineEnd;
  out += backup::SectionLine(key_path);
  out += backup::kLineEnd;
  std::string error;
  if (registry.OpenKey(key_path, error) != backup::ToolRegistry::KeyState::kPresent) return;
  std::vector<std::string> errors;  // a value that cannot be read is passed over
  for (const backup::ValueEntry& value : registry.ListValues(key_path, errors)) {
    if (IsTextType(value.type) && backup::EqualNoCase(value.name, "imagepath") && !FileExists(value.data)) {
      continue;
    }
    out += backup::FormatValue(value.name, value.type, value.data);
  }
  for (const std::string& sub : registry.ListSubKeys(key_path)) {
    ExportRegistryTree(registry, out, std::string(key_path) + "\\" + sub);
  }
}

std::string BuildSettingsBackup(const backup::ToolRegistry& registry) {
  std::string text(backup::kHeaderLine);
  text += backup::kLineEnd;
  for (std::string_view tree : kWizardBackupTrees) ExportRegistryTree(registry, text, tree);
  return text;
}

bool WriteSettingsBackup(const std::string& path) {
  // This machine's store, never the mirror: the backup is of this machine.
  const backup::ToolRegistry registry({}, false);
  return platform::PublishFile(path, BuildSettingsBackup(registry), true, 0600);
}

}  // namespace orvel::wizard
