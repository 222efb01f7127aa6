// The modes of the web manager as one table: for each mode (a whole word,
// a mode letter and its operation letter, or a mode letter alone for every
// other operation letter) whether it needs POST, whether it changes
// anything (and so needs POST and the form token), which template sets may
// use it, and its handler. A mode without a handler ends the run after the
// header lines, as an unknown mode does.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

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
  ModeHandler handler;  // null: not built; the run ends after the header
};

std::span<const ModeEntry> ModeTable();

// The entry of a mode field; null when no entry takes it.
const ModeEntry* FindMode(std::string_view mode);

std::uint8_t SetBit(TemplateSet set);

// True when the request, as it stands, changes something in this mode.
bool ModeChanges(const ModeEntry& entry, const Request& request);

// The handlers of this file's modes.
void ModeAdministratorEntry(CgiContext& ctx);  // O

}  // namespace orvel::usercgi
