// Taking over an older edition's settings and data files when the wizard
// is cancelled on an installation that has no domains yet.
//
// The settings come from the wizard's backup file, whose sections name the
// older edition's keys; they are renamed to this edition's keys on the way
// in. The file is outside input: only sections that land in this edition's
// settings trees (or the name servers' key) are taken, every key component
// and value name is checked before it names anything, and the older
// services' identities and the values of keys named like service parameters
// ("Enum", "Parameters", "Security", the name servers' key among them) are
// never taken over.
#pragma once

#include <string>
#include <string_view>

#include "common/settings/admin_settings.h"
#include "gui/string_table.h"
#include "gui/ui.h"

namespace orvel::wizard {

// A section's text with the first older name found replaced by this
// edition's name (each older name in turn, upper case then lower case).
std::string RenameOlderKey(std::string_view section);

// Imports the backup text through the settings layer (values of mirrored
// keys go to the mirror while its switch is set). A missing file imports
// nothing.
void ImportOlderEditionText(const common::AdminSettings& settings, std::string_view text);
void ImportOlderEdition(const common::AdminSettings& settings, const std::string& path);

// Copies the older edition's "*.dat", then "*.idx" files from its program
// folder (the folder of its receiver's ImagePath) into `wizard_folder`
// (ending with "/"). Only regular files are copied, links never followed;
// a file that exists already is replaced only when the user says so.
void CopyOlderDataFiles(const common::AdminSettings& settings, const std::string& wizard_folder,
                        const gui::Texts& texts, gui::Ui& ui);

// The cancel steps: the settings key of this edition made; on an
// installation without domains the older edition's settings imported from
// `backup_path` (none when it is empty) and its data files copied.
void RunCancelSteps(const common::AdminSettings& settings, const std::string& backup_path,
                    const std::string& wizard_folder, const gui::Texts& texts, gui::Ui& ui);

}  // namespace orvel::wizard
