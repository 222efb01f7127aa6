// What the setup wizard's pages collect and what its run knows: the account
// kind, the answers, the summary pieces the pages fill when the user moves
// on, and the context the pages and the finish steps work with.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/setting_catalogue.h"
#include "common/settings/admin_settings.h"
#include "gui/string_table.h"

namespace orvel::wizard {

inline constexpr std::string_view kZebKey = admin::kZebKey;

// Account kinds, in the order of the first page's choices.
inline constexpr std::uint32_t kOwnDatabase = 0;
inline constexpr std::uint32_t kLocalAccounts = 1;
inline constexpr std::uint32_t kDirectoryAccounts = 2;

struct WizardAnswers {
  std::uint32_t kind = kOwnDatabase;          // page 1 (what the user clicked)
  std::string local_group;                    // page 1-1
  std::vector<std::string> local_groups;      // page 1-1's list
  std::string directory;                      // page 1-2
  std::string directory_group;                // page 1-2
  std::vector<std::string> directory_groups;  // page 1-2's list
  std::string dns[3];                         // page 2
  std::string domain_names[3];                // page 3
  std::string domain_addresses[3];            // page 3
  std::string postmaster;                     // page 4
  std::string spool_folder;                   // parallel-PC page (preset by the run)
  std::string computer;                       // parallel-PC page
  std::string summary;                        // confirmation page
};

struct WizardState {
  // The kind as page 1 last passed it on with Next; the finish steps and
  // the pages after page 1 follow this one.
  std::uint32_t kind = kOwnDatabase;
  WizardAnswers answers;
  // Summary pieces, each filled when its page is left with Next.
  std::string account_piece;
  std::string group_piece;
  std::string directory_piece;
  std::string dns_piece;
  std::string domains_piece;
  std::string postmaster_piece;
  std::string spool_piece;
};

// The machine's groups as the group pages use them. The run uses the
// system's (platform/accounts); tests put their own in.
struct GroupAccess {
  // Creates a group of this machine; its status (errors are not shown).
  std::function<int(std::string_view group, std::string_view comment)> create;
  // The groups of this machine; empty when they cannot be listed.
  std::function<std::vector<std::string>()> list;
  static GroupAccess System();
};

struct WizardContext {
  const common::AdminSettings& settings;  // the settings as read at start
  const gui::Texts& texts;
  WizardState& state;
  GroupAccess groups;
};

}  // namespace orvel::wizard
