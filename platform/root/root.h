// The installation root: one folder below which a whole installation keeps
// its machine state (settings store, run files, event log, default spool).
#pragma once

#include <filesystem>
#include <string>

namespace orvel::platform {

// Default used when ORVEL_ROOT is not set.
inline constexpr const char* kDefaultRoot = "/var/lib/orvel";

// Puts ORVEL_ROOT into the environment when it is unset, so that child
// programs and "%ORVEL_ROOT%" expansions see the same root. Call once at
// process start; later calls are harmless.
void InitRoot();

// The installation root (ORVEL_ROOT or the default), without a trailing '/'.
std::filesystem::path RootPath();

// Folders below the root.
std::filesystem::path RegistryPath();  // <root>/registry
std::filesystem::path RunPath();       // <root>/run
std::filesystem::path LogPath();       // <root>/log
std::filesystem::path SpoolPath();     // <root>/spool

}  // namespace orvel::platform
