// The watcher's names and its settings under "SOFTWARE\ORVEL\KERBO", read
// once at start (never mirrored: each machine keeps its own).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/settings/settings_table.h"

namespace orvel::takeover {

using DWORD = std::uint32_t;

inline constexpr std::string_view kServiceName = "KERBO";
inline constexpr std::string_view kDisplayName = "ORVEL IP Watcher";
inline constexpr std::string_view kVersionLabel = "(1.15)";
inline constexpr std::string_view kKerboKey = "SOFTWARE\\ORVEL\\KERBO";
inline constexpr std::string_view kWakePipe = "\\\\.\\pipe\\ORVEL KERBO";
inline constexpr std::string_view kWakePipeName = "ORVEL KERBO";
inline constexpr DWORD kStopWaitHint = 5000;

// Event numbers of the watcher.
inline constexpr DWORD kEventStart = 0;
inline constexpr DWORD kEventPipeFailed = 3;
inline constexpr DWORD kEventDispatcherFailed = 3;
inline constexpr DWORD kEventStatusFailed = 5;
inline constexpr DWORD kEventAddressAdded = 100;
inline constexpr DWORD kEventAddressDeleted = 200;

struct KerboSettings {
  // The command run after each address add and delete. nullopt when the
  // value is not set: then the built-in command for the address's own
  // interface runs (a gratuitous ARP after an add, a neighbour-cache flush
  // after a delete). A value that is set, even empty, is taken as it is.
  std::optional<std::string> add_ip_cmd;
  std::optional<std::string> release_ip_cmd;
  DWORD interval = 30;      // seconds: longest wait between passes
  DWORD log_enabled = 0;    // non-zero: iplog lines go to files too
  DWORD balance = 0;        // non-zero: addresses change hands by count
  DWORD release_time = 60;  // start value of the Balance counter
  DWORD ping_timeout = 3;   // seconds: each echo, each port test
};

// Interval in milliseconds, kept within what a wait can be given.
std::chrono::milliseconds IntervalMs(const KerboSettings& settings);

// Reads the settings from the registry store.
KerboSettings ReadKerboSettings();

}  // namespace orvel::takeover
