// Export of every setting of the mail system into "backup/orvl-ms.reg".
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "backup/command_line.h"
#include "common/settings/tool_registry.h"

namespace orvel::backup {

// The backup file, relative to the current folder.
inline constexpr std::string_view kBackupFolder = "backup";
inline constexpr std::string_view kBackupFile = "backup/orvl-ms.reg";

// Builds the text of a backup: "REGEDIT4", the trees of common::regedit4::kBackupTrees, the
// name-server section. Keys that do not exist yield their section line
// alone. Each problem (a key or value that cannot be read) is written to
// `err` and counted in `failures`. With `display`, every section and value
// line is also shown there (hex(7) values excepted).
class SettingsExporter {
 public:
  SettingsExporter(const common::regedit4::ToolRegistry& registry, std::ostream* display, std::ostream& err)
      : registry_(registry), display_(display), err_(err) {}

  std::string BuildBackup();
  // One key, its values, its sub-keys and the members of its ext.dat.
  void ExportRegistryTree(std::string_view key_path);
  void ExportNameServer();

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] int failures() const { return failures_; }

 private:
  void WriteValue(std::string_view key_path, const common::regedit4::ValueEntry& value);
  // The values to write for a key: as listed, but with the registry's
  // `Clustering` in place of the mirror's.
  [[nodiscard]] std::vector<common::regedit4::ValueEntry> ValuesInForce(
      std::string_view key_path, std::vector<common::regedit4::ValueEntry> values) const;
  void ExportMembers(std::string_view key_path);
  void Show(std::string_view lines);

  const common::regedit4::ToolRegistry& registry_;
  std::ostream* display_;
  std::ostream& err_;
  std::string text_;
  int failures_ = 0;
};

// `BackupRegistry`: the export run of the program (console texts, version
// check, the file written whole or not at all). Returns the exit code.
int BackupRegistry(const Options& opt, const common::regedit4::ToolRegistry& registry, std::ostream& out,
                   std::ostream& err);

}  // namespace orvel::backup
