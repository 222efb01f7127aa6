// What every controller of the control panel works with: the settings
// layer, the texts in the user's language, and the state the start-up
// sets once (which installation, its folders, the account source).
#pragma once

#include <cstdint>
#include <string>

#include "common/admin_settings.h"
#include "gui/string_table.h"

namespace orvel::control {

inline constexpr const char* kZebKey = "SOFTWARE\\TRALM\\ZEB";

// The update and web server of the project, where no `server` value of
// the Program or Virus key names another.
inline constexpr const char* kDefaultUpdateServer = "www.orvel.example";

// Account sources as the title and the pages tell them apart.
inline constexpr int kOwnDatabase = 0;
inline constexpr int kSystemAccounts = 1;
inline constexpr int kDirectory = 2;

struct ControlState {
  // The command-line folder with "/" appended (empty without one): passed
  // on to the account manager. Only this machine's installation is
  // administered, whatever the argument.
  std::string administered_folder;
  // The panel's own folder, ending with "/": the service programs it
  // installs and the programs it starts lie there.
  std::string program_folder;
  std::uint32_t ldap_at_start = 0;  // LDAP as read before the account-source choice
  int account_mode = kSystemAccounts;
  std::string membership;
  std::string mail_group = "ZEBUsers";
};

struct ControlContext {
  const common::AdminSettings& settings;
  const gui::Texts& texts;
  ControlState& state;
};

}  // namespace orvel::control
