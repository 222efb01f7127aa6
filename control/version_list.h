// The versions the About page compares: the version text a program file
// carries, the project's list of latest versions, and the component list
// shown on the page.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::control {

inline constexpr std::size_t kComponents = 6;
// The panel's own version (its row's local version).
inline constexpr const char* kControlVersion = "4.35";
inline constexpr std::size_t kMaxVersionText = 127;

// The version a file carries, found by its mark: "v4." for a readme,
// a NUL byte and "4." for the account manager, "(4." for anything else
// (by the file name, without regard to case). The text starts at "4." and
// ends at a NUL, ")", blank or any byte that is no printable ASCII (at most
// 127 characters). Empty when the file
// cannot be read or holds no mark.
std::string ReadVersionText(const std::filesystem::path& file);
// The same search over bytes already read.
std::string FindVersionText(std::string_view bytes, std::string_view mark);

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
std::string ComponentListText(std::string_view heading,
                              const std::array<ComponentRow, kComponents>& rows);

}  // namespace orvel::control
