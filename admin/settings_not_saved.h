// What a windowed program shows when a page's or dialog's settings could
// not all be written.
#pragma once

#include <string>
#include <string_view>

#include "admin/setting_catalogue.h"
#include "gui/string_table.h"
#include "gui/ui.h"

namespace orvel::admin {

// Shows the message of kMsgSettingsNotSaved (in the language of `texts`)
// when a write of `writes` failed; true when every write was stored.
bool ReportSettingWrites(const SettingWrites& writes, const gui::Texts& texts, gui::Ui& ui);
// The message itself, for a dialog that shows it as its field error.
std::string NotSavedText(std::string_view failed, const gui::Texts& texts);
// The same for the name of the first write that failed (SettingWrites'
// failed(); empty when none did).
bool ReportSettingWrites(std::string_view failed, const gui::Texts& texts, gui::Ui& ui);

}  // namespace orvel::admin
