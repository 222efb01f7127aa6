// The versions the About page compares: the version text a program file
// carries (common/service/version_text.h), the project's list of latest versions,
// and the component list shown on the page.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/service/version_text.h"

namespace orvel::control {

inline constexpr std::size_t kComponents = 6;
// The panel's own version (its row's local version).
inline constexpr const char* kControlVersion = "4.35";
using common::FindVersionText;
using common::kMaxVersionText;
using common::ReadVersionText;

// The latest versions in row order (RS, DS, POP3S, IMAP4S, CONTROL,
// MANAGER) from the list's text: six "NAME VERSION" pairs in the order RS,
// DS, POP3S, IMAP4S, MANAGER, CONTROL, names exactly so. nullopt for any
// other list, also one with a name over 8 or a version over 10 characters.
std::optional<std::array<std::string, kComponents>> ParseVersionList(std::string_view text);

// A row's mark: "NG" when the list's version is greater than the local one
// (taken as decimal numbers; a text without digits counts 0), else "OK".
std::string VersionMark(std::string_view local, std::string_view latest);

struct ComponentRow {
  std::string version;
  std::string mark;  // "OK", "NG" or empty
};

// The component list text (lines ending in "\n").
std::string ComponentListText(std::string_view heading, const std::array<ComponentRow, kComponents>& rows);

}  // namespace orvel::control
