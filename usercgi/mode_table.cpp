/*
 * Ties each mode text to its access rules and its handler, and supplies the small lookups that
 * read those rules. RunUserCgi gets the entry from FindMode; AdmitMode then tests its template
 * sets through SetBit, its POST rule, the form token when ModeChanges says so, and the domain
 * password of the part OperationPageOf names. The handler runs only after these checks pass. The
 * table is constant, so a returned entry pointer stays valid for the whole run.
 */
#include "usercgi/mode_table.h"

#include "usercgi/template_renderer.h"

namespace orvel::usercgi {
namespace {

using M = ModeMatch;
using P = PostRule;
using C = ChangeRule;
using D = DomainUse;

// Rows of different match kinds may stand in any order, since FindMode searches kind by kind;
// within one kind the first match wins, so a repeated text would hide the later row. On a web
// request kChanges demands POST and the form token whatever the POST column says: AdmitMode
// answers 403 without them, while kRequired ends the run without a refusal page. ModeTable in the
// handler column is the overload taking a CgiContext, picked by the type of the handler member.
constexpr ModeEntry kModes[] = {
    // Import and export of the user file.
    {"UFIMPRT", M::kWhole, P::kRequired, C::kChanges, kAdminSet, D::kNone, ModeUserImport},
    // The export hands out every account's password: an administrator's
    // POST only.
    {"UFEXPRT", M::kWhole, P::kRequired, C::kNone, kAdminSet, D::kNone, ModeUserExport},
    // Accounts.
    {"AV", M::kOperation, P::kRequired, C::kNone, kAnySet, D::kUsers, ModeAccountAdd},
    {"AU", M::kOperation, P::kRequired, C::kChanges, kAnySet, D::kUsers, ModeAccountAdd},
    {"A", M::kFamily, P::kRequired, C::kChanges, kAnySet, D::kUsers, ModeAccountAdd},
    {"QV", M::kOperation, P::kRequired, C::kNone, kAnySet, D::kUsers, ModeAccountQuery},
    {"QL", M::kOperation, P::kRequired, C::kNone, kAnySet, D::kUsers, ModeAccountQuery},
    {"Q", M::kFamily, P::kRequired, C::kNone, kAnySet, D::kUsers, ModeAccountQuery},
    {"PV", M::kOperation, P::kRequired, C::kNone, kAnySet, D::kUsers, ModeAccountPassword},
    {"P", M::kFamily, P::kRequired, C::kChanges, kAnySet, D::kUsers, ModeAccountPassword},
    {"DV", M::kOperation, P::kRequired, C::kNone, kAnySet, D::kUsers, ModeAccountDelete},
    {"D", M::kFamily, P::kRequired, C::kChanges, kAnySet, D::kUsers, ModeAccountDelete},
    {"F", M::kFamily, P::kRequired, C::kChanges, kAnySet, D::kUsers, ModeForward},
    {"Y", M::kFamily, P::kRequired, C::kChanges, kAnySet, D::kUsers, ModeAutoReply},
    {"E", M::kFamily, P::kRequired, C::kChanges, kAnySet, D::kUsers, ModeUseTime},
    {"TS", M::kOperation, P::kRequired, C::kChanges, kAnySet, D::kUsers, ModeTable},
    {"T", M::kFamily, P::kRequired, C::kNone, kAnySet, D::kUsers, ModeTable},
    // Account forms.
    {"SA", M::kOperation, P::kNone, C::kNone, kAnySet, D::kUsers, ModeAccountForms},
    {"SU", M::kOperation, P::kInBranch, C::kNone, kAnySet, D::kUsers, ModeAccountForms},
    {"SQ", M::kOperation, P::kNone, C::kNone, kAnySet, D::kUsers, ModeAccountForms},
    {"SP", M::kOperation, P::kInBranch, C::kNone, kAnySet, D::kUsers, ModeAccountForms},
    {"SD", M::kOperation, P::kNone, C::kNone, kAnySet, D::kUsers, ModeAccountForms},
    {"SF", M::kOperation, P::kInBranch, C::kNone, kAnySet, D::kUsers, ModeAccountForms},
    {"SY", M::kOperation, P::kInBranch, C::kNone, kAnySet, D::kUsers, ModeAccountForms},
    {"ST", M::kOperation, P::kNone, C::kNone, kAnySet, D::kUsers, ModeAccountForms},
    {"SE", M::kOperation, P::kInBranch, C::kNone, kAnySet, D::kUsers, ModeAccountForms},
    // Mailing lists.
    {"LA", M::kOperation, P::kRequired, C::kChanges, kAdministrationSets, D::kLists, ModeList},
    {"LD", M::kOperation, P::kRequired, C::kChanges, kAdministrationSets, D::kLists, ModeList},
    {"LS", M::kOperation, P::kRequired, C::kChangesWhenSaved, kAdministrationSets, D::kLists, ModeList},
    {"LL", M::kOperation, P::kRequired, C::kNone, kAdministrationSets, D::kLists, ModeList},
    // Domains.
    {"MA", M::kOperation, P::kInBranch, C::kChanges, kAdminSet, D::kSettings, ModeDomain},
    {"MD", M::kOperation, P::kInBranch, C::kChanges, kAdminSet, D::kSettings, ModeDomain},
    {"MS", M::kOperation, P::kInBranch, C::kChangesWhenSaved, kAdministrationSets, D::kSettings, ModeDomain},
    {"ML", M::kOperation, P::kNone, C::kNone, kAdministrationSets, D::kNone, ModeDomain},
    {"MU", M::kOperation, P::kNone, C::kNone, kAdministrationSets, D::kUsers, ModeDomain,
     DomainNeed::kMayChoose},
    {"MI", M::kOperation, P::kNone, C::kNone, kAdministrationSets, D::kAliases, ModeDomain,
     DomainNeed::kMayChoose},
    {"MM", M::kOperation, P::kNone, C::kNone, kAdministrationSets, D::kLists, ModeDomain,
     DomainNeed::kMayChoose},
    // Aliases.
    {"NA", M::kOperation, P::kRequired, C::kChanges, kAdministrationSets, D::kAliases, ModeAlias},
    {"ND", M::kOperation, P::kRequired, C::kChanges, kAdministrationSets, D::kAliases, ModeAlias},
    {"NS", M::kOperation, P::kRequired, C::kChangesWhenSaved, kAdministrationSets, D::kAliases, ModeAlias},
    {"NL", M::kOperation, P::kRequired, C::kNone, kAdministrationSets, D::kAliases, ModeAlias},
    // About page, rule files, settings pages and logs, services.
    {"V", M::kFamily, P::kRequired, C::kNone, kAdminSet, D::kNone, ModeAbout},
    {"R", M::kFamily, P::kRequired, C::kNone, kAdminSet, D::kNone, ModeRuleFile},
    {"W", M::kFamily, P::kRequired, C::kChanges, kAdminSet, D::kNone, ModeRuleFile},
    // Deleting logs: an administrator's POST with the form token.
    {"UGDEL", M::kWhole, P::kRequired, C::kChanges, kAdminSet, D::kNone, ModeLogDelete},
    {"US", M::kOperation, P::kNone, C::kChanges, kAdminSet, D::kNone, ModeSettings},
    {"U", M::kFamily, P::kNone, C::kNone, kAdminSet, D::kNone, ModeSettings},
    {"B", M::kFamily, P::kRequired, C::kChanges, kAdminSet, D::kNone, ModeServices},
    // The entry page.
    {"O", M::kFamily, P::kNone, C::kNone, kAnySet, D::kNone, ModeAdministratorEntry},
};

}  // namespace

std::span<const ModeEntry> ModeTable() { return kModes; }

// Searches from the most specific kind to the least, in three passes. "UGDEL" is found as a whole
// word, "USX" by its first two letters as "US", and "UGX" only by the family "U". "SZ" gives null,
// because S has operation entries but no family. The comparison is case-sensitive.
const ModeEntry* FindMode(std::string_view mode) {
  // Must come first: the family pass reads mode[0], which an empty view does not have.
  if (mode.empty()) return nullptr;
  for (const ModeEntry& e : kModes) {
    if (e.match == M::kWhole && mode == e.mode) return &e;
  }
  for (const ModeEntry& e : kModes) {
    // A one-letter mode yields a one-letter substr, which equals no two-letter entry, so "A"
    // passes on to its family.
    if (e.match == M::kOperation && mode.substr(0, 2) == e.mode) return &e;
  }
  for (const ModeEntry& e : kModes) {
    if (e.match == M::kFamily && mode[0] == e.mode[0]) return &e;
  }
  return nullptr;
}

// DomainAccessAllowed takes an empty result as "no domain to check" and lets the request through,
// so a new DomainUse value that acts on domains needs a case of its own here.
std::optional<common::OperationPage> OperationPageOf(DomainUse use) {
  switch (use) {
    case D::kUsers:
      return common::OperationPage::kUsers;
    case D::kAliases:
      return common::OperationPage::kAliases;
    case D::kLists:
      return common::OperationPage::kLists;
    case D::kSettings:
      return common::OperationPage::kAll;
    case D::kNone:
      break;
  }
  return std::nullopt;
}

// Turns the caller's one set into the bit that AdmitMode tests against an entry's sets. For
// kAdministrationSets, which is 2 | 4 = 6, a users' page gives 6 & 1 = 0 and is refused. A value
// without a case counts as the users' set.
std::uint8_t SetBit(TemplateSet set) {
  switch (set) {
    case TemplateSet::kAdmin:
      return kAdminSet;
    case TemplateSet::kDomainAdmin:
      return kDomainAdminSet;
    case TemplateSet::kUsers:
      break;
  }
  return kUsersSet;
}

char ModeOperation(const Request& request) {
  const std::string& mode = request.text(Field::mode);
  // The size test keeps a one-letter mode from passing as an operation: "Q" gives NUL, "QL" gives
  // 'L'.
  return mode.size() > 1 ? mode[1] : '\0';
}

void RenderJoinOrLeave(CgiContext& ctx, std::string_view join, std::string_view leave) {
  const std::string& next = ctx.request.text(Field::next);
  // Only the second character of next counts, so "PS" renders join, while "S" alone or an empty
  // field renders leave.
  RenderTemplate(ctx, next.size() > 1 && next[1] == 'S' ? join : leave);
}

// Judges the request's current fields, not the mode alone. For "LS", a next of "P1" makes it a
// change that needs the form token, while an empty next only shows the page. AdmitMode and
// DomainAccessAllowed both rely on this answer, so next must not be altered between the two.
bool ModeChanges(const ModeEntry& entry, const Request& request) {
  switch (entry.change) {
    case C::kChanges:
      return true;
    case C::kChangesWhenSaved:
      return !request.text(Field::next).empty() && request.text(Field::next)[0] == 'P';
    case C::kNone:
      break;
  }
  return false;
}

}  // namespace orvel::usercgi
