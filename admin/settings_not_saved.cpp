/*
 * Builds the failed-write message and shows it in a message box when the failed name is not empty.
 */
#include "admin/settings_not_saved.h"

#include "admin/admin_strings.h"

namespace orvel::admin {

std::string NotSavedText(std::string_view failed, const gui::Texts& texts) {
  // The message lives in AdminStrings(), so only the language is taken from the caller's `texts`.
  const gui::Texts shared(AdminStrings(), texts.language());
  return shared.Format(kMsgSettingsNotSaved, {failed});
}

bool ReportSettingWrites(std::string_view failed, const gui::Texts& texts, gui::Ui& ui) {
  if (failed.empty()) return true;
  ui.Message(NotSavedText(failed, texts), gui::MessageIcon::kExclamation, {});
  return false;
}

bool ReportSettingWrites(const SettingWrites& writes, const gui::Texts& texts, gui::Ui& ui) {
  return ReportSettingWrites(writes.failed(), texts, ui);
}

}  // namespace orvel::admin
