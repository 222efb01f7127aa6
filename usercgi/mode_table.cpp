#include "usercgi/mode_table.h"

namespace orvel::usercgi {
namespace {

using M = ModeMatch;
using P = PostRule;
using C = ChangeRule;

// Modes without a handler are built by the account, domain and settings
// pages; they end after the header until then.
constexpr ModeEntry kModes[] = {
    // Import and export of the user file.
    {"UFIMPRT", M::kWhole, P::kRequired, C::kChanges, kAdminSet, nullptr},
    {"UFEXPRT", M::kWhole, P::kNone, C::kNone, kAdminSet, nullptr},
    // Accounts.
    {"AV", M::kOperation, P::kRequired, C::kNone, kAnySet, nullptr},
    {"AU", M::kOperation, P::kRequired, C::kChanges, kAnySet, nullptr},
    {"A", M::kFamily, P::kRequired, C::kChanges, kAnySet, nullptr},
    {"QV", M::kOperation, P::kRequired, C::kNone, kAnySet, nullptr},
    {"QL", M::kOperation, P::kRequired, C::kNone, kAnySet, nullptr},
    {"Q", M::kFamily, P::kRequired, C::kNone, kAnySet, nullptr},
    {"PV", M::kOperation, P::kRequired, C::kNone, kAnySet, nullptr},
    {"P", M::kFamily, P::kRequired, C::kChanges, kAnySet, nullptr},
    {"DV", M::kOperation, P::kRequired, C::kNone, kAnySet, nullptr},
    {"D", M::kFamily, P::kRequired, C::kChanges, kAnySet, nullptr},
    {"F", M::kFamily, P::kRequired, C::kChanges, kAnySet, nullptr},
    {"Y", M::kFamily, P::kRequired, C::kChanges, kAnySet, nullptr},
    {"E", M::kFamily, P::kRequired, C::kChanges, kAnySet, nullptr},
    {"TS", M::kOperation, P::kRequired, C::kChanges, kAnySet, nullptr},
    {"T", M::kFamily, P::kRequired, C::kNone, kAnySet, nullptr},
    // Account forms.
    {"SA", M::kOperation, P::kNone, C::kNone, kAnySet, nullptr},
    {"SU", M::kOperation, P::kInBranch, C::kNone, kAnySet, nullptr},
    {"SQ", M::kOperation, P::kNone, C::kNone, kAnySet, nullptr},
    {"SP", M::kOperation, P::kInBranch, C::kNone, kAnySet, nullptr},
    {"SD", M::kOperation, P::kNone, C::kNone, kAnySet, nullptr},
    {"SF", M::kOperation, P::kInBranch, C::kNone, kAnySet, nullptr},
    {"SY", M::kOperation, P::kInBranch, C::kNone, kAnySet, nullptr},
    {"ST", M::kOperation, P::kNone, C::kNone, kAnySet, nullptr},
    {"SE", M::kOperation, P::kInBranch, C::kNone, kAnySet, nullptr},
    // Mailing lists.
    {"LA", M::kOperation, P::kRequired, C::kChanges, kAdministrationSets, nullptr},
    {"LD", M::kOperation, P::kRequired, C::kChanges, kAdministrationSets, nullptr},
    {"LS", M::kOperation, P::kRequired, C::kChangesWhenSaved, kAdministrationSets, nullptr},
    {"LL", M::kOperation, P::kRequired, C::kNone, kAdministrationSets, nullptr},
    // Domains.
    {"MA", M::kOperation, P::kInBranch, C::kChanges, kAdminSet, nullptr},
    {"MD", M::kOperation, P::kInBranch, C::kChanges, kAdminSet, nullptr},
    {"MS", M::kOperation, P::kInBranch, C::kChangesWhenSaved, kAdministrationSets, nullptr},
    {"ML", M::kOperation, P::kNone, C::kNone, kAdministrationSets, nullptr},
    {"MU", M::kOperation, P::kNone, C::kNone, kAdministrationSets, nullptr},
    {"MI", M::kOperation, P::kNone, C::kNone, kAdministrationSets, nullptr},
    {"MM", M::kOperation, P::kNone, C::kNone, kAdministrationSets, nullptr},
    // Aliases.
    {"NA", M::kOperation, P::kRequired, C::kChanges, kAdministrationSets, nullptr},
    {"ND", M::kOperation, P::kRequired, C::kChanges, kAdministrationSets, nullptr},
    {"NS", M::kOperation, P::kRequired, C::kChangesWhenSaved, kAdministrationSets, nullptr},
    {"NL", M::kOperation, P::kRequired, C::kNone, kAdministrationSets, nullptr},
    // About page, rule files, settings pages and logs, services.
    {"V", M::kFamily, P::kRequired, C::kNone, kAdminSet, nullptr},
    {"R", M::kFamily, P::kRequired, C::kNone, kAdminSet, nullptr},
    {"W", M::kFamily, P::kRequired, C::kChanges, kAdminSet, nullptr},
    {"US", M::kOperation, P::kNone, C::kChanges, kAdminSet, nullptr},
    {"U", M::kFamily, P::kNone, C::kNone, kAdminSet, nullptr},
    {"B", M::kFamily, P::kRequired, C::kChanges, kAdminSet, nullptr},
    // The entry page.
    {"O", M::kFamily, P::kNone, C::kNone, kAnySet, ModeAdministratorEntry},
};

}  // namespace

std::span<const ModeEntry> ModeTable() { return kModes; }

const ModeEntry* FindMode(std::string_view mode) {
  if (mode.empty()) return nullptr;
  for (const ModeEntry& e : kModes) {
    if (e.match == M::kWhole && mode == e.mode) return &e;
  }
  for (const ModeEntry& e : kModes) {
    if (e.match == M::kOperation && mode.substr(0, 2) == e.mode) return &e;
  }
  for (const ModeEntry& e : kModes) {
    if (e.match == M::kFamily && mode[0] == e.mode[0]) return &e;
  }
  return nullptr;
}

std::uint8_t SetBit(TemplateSet set) {
  switch (set) {
    case TemplateSet::kAdmin: return kAdminSet;
    case TemplateSet::kDomainAdmin: return kDomainAdminSet;
    case TemplateSet::kUsers: break;
  }
  return kUsersSet;
}

bool ModeChanges(const ModeEntry& entry, const Request& request) {
  switch (entry.change) {
    case C::kChanges: return true;
    case C::kChangesWhenSaved: return !request.text(Field::next).empty() && request.text(Field::next)[0] == 'P';
    case C::kNone: break;
  }
  return false;
}

}  // namespace orvel::usercgi
