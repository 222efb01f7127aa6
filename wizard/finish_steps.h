// What "Finish" does with the wizard's answers: the spool folder created
// level by level, the partner file "mmlist.dat", the settings keys, then
// the settings in a fixed order (spool folder, delivery agent, mailbox
// folder, account source, name servers, domains, listen lists, local
// domain names, postmaster). A value is written only into a key that
// exists; writes that fail are passed over and the rest go on.
#pragma once

#include <cstdint>
#include <string>

#include "common/settings/admin_settings.h"
#include "gui/string_table.h"
#include "gui/ui.h"
#include "wizard/wizard_state.h"

namespace orvel::wizard {

inline constexpr const char* kDomainKey = "SOFTWARE\\ORVEL\\ZEB\\Domain";
inline constexpr std::string_view kNameServerKey = admin::kTcpipKey;
inline constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";

// What the run read before the sheet opened.
struct RunSettings {
  std::string wizard_folder;  // the program's folder, ending with "/"
  std::uint32_t productcode = 0;
  std::uint32_t clustering = 0;  // the mirror switch
  std::string mirror_spool;      // the mirror's spool folder as read, ending with "/"
  common::AdminSettingsOptions options;
};

// The mailbox folder pattern of a spool folder: "<spool>/inbox/%USERNAME%".
std::string MailboxFolderOf(std::string_view spool_folder);

// The listen lists: one entry "<address> <port>" per distinct non-empty
// address of a named domain, in domain order, as a complete multi-string;
// empty when there is none.
std::string ListenList(const WizardAnswers& answers, std::string_view port);

// The finish steps. 0; or -1 when the spool folder cannot be created, after
// the message saying so, with nothing written.
int RunFinishSteps(const RunSettings& run, const WizardState& state, const gui::Texts& texts, gui::Ui& ui);

}  // namespace orvel::wizard
