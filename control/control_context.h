// What every controller of the control panel works with: the settings
// layer, the texts in the user's language, and the state the start-up
// sets once (which installation, its folders, the account source).
#pragma once

#include <cstdint>
#include <string>

#include "admin/admin_context.h"
#include "admin/setting_catalogue.h"
#include "common/accounts/accounts.h"
#include "common/settings/admin_settings.h"
#include "gui/string_table.h"

namespace orvel::control {

inline constexpr std::string_view kZebKey = admin::kZebKey;

using common::AccountBackend;

struct ControlState {
  // The command-line folder with "/" appended (empty without one): passed
  // on to the account manager. Only this machine's installation is
  // administered, whatever the argument.
  std::string administered_folder;
  // The panel's own folder, ending with "/": the service programs it
  // installs and the programs it starts lie there.
  std::string program_folder;
  std::uint32_t ldap_at_start = 0;  // LDAP as read before the account-source choice
  AccountBackend account_mode = AccountBackend::kSystem;
  std::string membership;
  std::string mail_group = "ZEBUsers";
};

struct ControlContext {
  const common::AdminSettings& settings;
  const gui::Texts& texts;
  ControlState& state;

  // The shared dialogs of admin/ work on the settings and texts alone.
  // NOLINTNEXTLINE(google-explicit-constructor): a control context is an admin context
  operator admin::AdminContext() const { return {settings, texts}; }
};

}  // namespace orvel::control
