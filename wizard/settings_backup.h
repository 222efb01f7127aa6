// The copy of the current settings that the wizard keeps before it changes
// them: "orvlms.chg" in the wizard's folder, REGEDIT4 text holding the
// settings trees of this edition and of the older one, as this machine's
// registry store has them.
#pragma once

#include <string>
#include <string_view>

#include "common/settings/tool_registry.h"

namespace orvel::wizard {

inline constexpr std::string_view kBackupFileName = "orvlms.chg";

// The trees the backup holds, in file order.
inline constexpr std::string_view kWizardBackupTrees[] = {
    "SOFTWARE\\TRALM",
    "SOFTWARE\\TAV-PRO",
    "SYSTEM\\CurrentControlSet\\Services\\TAVRS-PRO",
    "SYSTEM\\CurrentControlSet\\Services\\TAVDS-PRO",
    "SYSTEM\\CurrentControlSet\\Services\\TAVPOP3S-PRO",
    "SYSTEM\\CurrentControlSet\\Services\\TAVIMAP4S-PRO",
};

// Appends one key's section, every value it holds (the default value and
// every size included; an "ImagePath" whose file is gone left out), and
// its sub-keys in turn. A key that cannot be opened gives its section
// line alone.
void ExportRegistryTree(const common::regedit4::ToolRegistry& registry, std::string& out,
                        std::string_view key_path);

// The whole backup text.
std::string BuildSettingsBackup(const common::regedit4::ToolRegistry& registry);

// Writes the backup as `path`, replacing an older one: whole or not at all,
// readable by its owner only (it may hold passwords). False when it could
// not be written.
bool WriteSettingsBackup(const std::string& path);

}  // namespace orvel::wizard
