// Import of a backup file (or a settings file written by hand) into the
// settings store and the mirror. Nothing is ever deleted: an import adds to
// and overwrites the current settings.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "backup/command_line.h"
#include "common/settings/tool_registry.h"

namespace orvel::backup {

class SettingsImporter {
 public:
  SettingsImporter(const common::regedit4::ToolRegistry& registry, std::ostream* display, std::ostream& err)
      : registry_(registry), display_(display), err_(err) {}

  // `ImportRegistryFile` on text already read. Sections outside the
  // settings' trees, unsafe names, malformed lines and writes that fail are
  // reported on `err` and counted; the import goes on with the next line.
  void ImportText(std::string_view text);

  [[nodiscard]] int failures() const { return failures_; }

 private:
  // Creates the section's key; false when it cannot be used for values.
  [[nodiscard]] bool CreateSectionKey(const std::string& key_path);
  void Fail(size_t line_no, const std::string& what);

  const common::regedit4::ToolRegistry& registry_;
  std::ostream* display_;
  std::ostream& err_;
  int failures_ = 0;
};

// `RestoreRegistry`: the import run of the program. Returns the exit code.
int RestoreRegistry(const Options& opt, const common::regedit4::ToolRegistry& registry, std::ostream& out,
                    std::ostream& err);

}  // namespace orvel::backup
