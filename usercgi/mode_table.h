// The modes of the web manager as one table: for each mode (a whole word,
// a mode letter and its operation letter, or a mode letter alone for every
// other operation letter) whether it needs POST, whether it changes
// anything (and so needs POST and the form token), which template sets may
// use it, what it does with the request's domains, and its handler. A mode
// without a handler ends the run after the header lines, as an unknown mode
// does.
//
// A handler runs only after the frame (program_frame.h) has let the request
// through: the caller's role for the set, the POST rule, the form token of
// a changing request, and on the domain administrator's pages the domains
// and their operation password. It does its work through the stores of
// common/, leaves what the page shows in the request's fields and in
// ctx.results, and ends with RenderTemplate(ctx, "<page>.html"), or in
// command-line mode (ctx.out.command_line()) with its text through
// ctx.out.Fixed. Handlers live in files of their own (one per mode family)
// and are declared below; the list marks' builders go into
// StandardListBuilders (list_builders.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/accounts/domain_store.h"
#include "usercgi/cgi_context.h"

namespace orvel::usercgi {

enum class PostRule : std::uint8_t {
  kRequired,  // a request without POST ends after the header lines
  kInBranch,  // the handler decides what a request without POST gets
  kNone,
};

enum class ChangeRule : std::uint8_t {
  kNone,
  kChanges,           // changes something: POST and the form token
  kChangesWhenSaved,  // changes something when the next field begins with "P"
};

// Template sets a mode serves (bits).
inline constexpr std::uint8_t kUsersSet = 1;
inline constexpr std::uint8_t kDomainAdminSet = 2;
inline constexpr std::uint8_t kAdminSet = 4;
inline constexpr std::uint8_t kAnySet = kUsersSet | kDomainAdminSet | kAdminSet;
inline constexpr std::uint8_t kAdministrationSets = kDomainAdminSet | kAdminSet;

// What a mode does with the domains a request names (domname, the group
// list, the domains of mlname and aliases). On the domain administrator's
// pages every one of them must be the caller's and be opened by the posted
// operation password (dompass) of the page the mode belongs to.
enum class DomainUse : std::uint8_t {
  kNone,      // acts on no domain
  kUsers,     // a domain's accounts: the users' part of the password
  kAliases,   // its aliases: the aliases' part
  kLists,     // its mailing lists: the lists' part
  kSettings,  // the domain's own values: the whole password
};

enum class DomainNeed : std::uint8_t {
  kNamed,      // a domain administrator must name a domain
  kMayChoose,  // a page that first lets the caller choose one
};

// A handler writes its page (or its command-line text) to ctx.out. The
// header lines are out already, except for the modes that send a file with
// headers of their own ("UF", "UFEXPRT": ctx.out.header_written() is
// false); a handler that ends without a page writes nothing.
using ModeHandler = void (*)(CgiContext&);

enum class ModeMatch : std::uint8_t {
  kWhole,      // the mode field equals the text
  kOperation,  // the mode field begins with the two letters
  kFamily,     // the first letter, when no kOperation entry of it matches
};

struct ModeEntry {
  std::string_view mode;
  ModeMatch match;
  PostRule post;
  ChangeRule change;
  std::uint8_t sets;
  DomainUse domain;
  ModeHandler handler;  // null: not built; the run ends after the header
  DomainNeed need = DomainNeed::kNamed;
};

std::span<const ModeEntry> ModeTable();

// The entry of a mode field; null when no entry takes it.
const ModeEntry* FindMode(std::string_view mode);

std::uint8_t SetBit(TemplateSet set);

// The operation letter of the request's mode (its second character; NUL
// when there is none).
char ModeOperation(const Request& request);

// The page of the list modes (LL, ML, NL): `join` when the second
// character of next is "S", else `leave`.
void RenderJoinOrLeave(CgiContext& ctx, std::string_view join, std::string_view leave);

// True when the request, as it stands, changes something in this mode.
bool ModeChanges(const ModeEntry& entry, const Request& request);

// The part of a domain's operation password that opens a mode's pages
// (none for DomainUse::kNone).
std::optional<common::OperationPage> OperationPageOf(DomainUse use);

// The handlers of this file's modes.
void ModeAdministratorEntry(CgiContext& ctx);  // O

// Accounts (mode_account_change.cpp, mode_account_query.cpp).
void ModeAccountAdd(CgiContext& ctx);       // A, AV, AU
void ModeAccountQuery(CgiContext& ctx);     // Q, QV, QL
void ModeAccountPassword(CgiContext& ctx);  // P, PV
void ModeAccountDelete(CgiContext& ctx);    // D, DV
void ModeAccountForms(CgiContext& ctx);     // SA SU SQ SP SD SF SY ST SE
// Mailbox settings (mode_mailbox_settings.cpp).
void ModeForward(CgiContext& ctx);    // F
void ModeAutoReply(CgiContext& ctx);  // Y
void ModeUseTime(CgiContext& ctx);    // E
void ModeTable(CgiContext& ctx);      // T, TS
// Domains (mode_domain.cpp) and aliases (mode_alias.cpp).
void ModeDomain(CgiContext& ctx);  // MA MD MS ML MU MI MM
void ModeAlias(CgiContext& ctx);   // NA ND NS NL
// Mailing lists (mode_list.cpp).
void ModeList(CgiContext& ctx);  // LA LD LS LL
// False when a domain administrator posts a list's module or archive
// folder other than the stored ones (only administrators set them).
bool AdministratorListValuesKept(const CgiContext& ctx);
// About page, rule files, settings pages and logs (mode_settings.cpp).
void ModeAbout(CgiContext& ctx);      // V
void ModeRuleFile(CgiContext& ctx);   // R, W
void ModeSettings(CgiContext& ctx);   // U, US (UF, UG)
void ModeLogDelete(CgiContext& ctx);  // UGDEL
// Services (mode_services.cpp): GetServiceStatus gives 1 running, 0
// stopped, 2 not registered, -1 no service manager.
std::int64_t GetServiceStatus(std::string_view name);
void ModeServices(CgiContext& ctx);  // B
// The user file (user_transfer.cpp).
void ModeUserExport(CgiContext& ctx);  // UFEXPRT
void ModeUserImport(CgiContext& ctx);  // UFIMPRT

}  // namespace orvel::usercgi
