// The on-disk form of registry names and values (described in registry.h).
// Internal to the registry store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace orvel::platform::registry_file {

inline constexpr std::string_view kValueExtension = ".val";
// Names of the store's own files; never a valid escaped name.
inline constexpr std::string_view kLockName = "%lock";
inline constexpr std::string_view kTempPrefix = "%tmp-";

// A key component or value name acceptable to the store.
bool IsValidName(std::string_view name);

// Whether the name's file name fits the file system (255 bytes).
bool KeyNameFits(std::string_view key_name);
bool ValueNameFits(std::string_view value_name);

std::string KeyFolderName(std::string_view key_name);
std::string ValueFileName(std::string_view value_name);
// The names back; nullopt for entries that are not keys / values.
std::optional<std::string> KeyNameOf(std::string_view folder_name);
std::optional<std::string> ValueNameOf(std::string_view file_name);

// File content for a value, and back. Parse returns false on a damaged file.
std::string FormatValue(DWORD type, const std::uint8_t* data, std::size_t size);
bool ParseValue(std::string_view content, DWORD& type, std::vector<std::uint8_t>& data);

}  // namespace orvel::platform::registry_file
