// What every controller of the account manager works with: the settings
// layer, the texts in the user's language, the settings read once at start
// (`ManagerSettings`) and the account source of the run.
//
// Only this machine's installation is administered: a computer named on the
// command line is not connected to, and the title says "Local".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "admin/admin_context.h"
#include "admin/setting_catalogue.h"
#include "common/accounts/accounts.h"
#include "common/settings/admin_settings.h"
#include "gui/string_table.h"

namespace orvel::manager {

inline constexpr std::string_view kInstanceName = "manager";
inline constexpr std::string_view kControlPanelProgram = "orvlcontrol";
// The user's profile: its key and the length of its recent-file list.
inline constexpr std::string_view kProfileKey = "ORVEL";
inline constexpr std::size_t kRecentFiles = 4;

using common::AccountBackend;

struct ManagerSettings {
  bool operation_control = false;  // "-opctl" as the first argument
  std::string mail_spool_dir;      // MailSpoolDir, expanded as the services do
  std::string separators = ",";    // SeparatCode: each character separates
  std::uint32_t ldap = 0;          // LDAP as read at start
  std::uint32_t clustering = 0;
  std::string reserved_words = "@";
  std::uint32_t user_ctl = 0;  // UserCtl: 1 no delete, 2 no add, 4 no update
  std::string program_folder;  // the manager's own folder, ending with "/"
};

// The settings of the run, read in their order from the settings layer.
ManagerSettings ReadManagerSettings(const common::AdminSettings& settings,
                                    const std::vector<std::string>& args, std::string program_folder);

struct ManagerContext {
  const common::AdminSettings& settings;
  const gui::Texts& texts;
  ManagerSettings& run;

  // The dialogs shared with the control panel work on the settings and texts.
  [[nodiscard]] admin::AdminContext admin() const { return {settings, texts}; }
};

}  // namespace orvel::manager
