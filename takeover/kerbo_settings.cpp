/*
 * Loads the watcher's settings through a table of rows, each naming a key, a value, a member and a
 * default. ReadKerboSettings fills a StoredSettings, then copies its base part and turns the two
 * command texts into optionals.
 */
#include "takeover/kerbo_settings.h"

#include <algorithm>

namespace orvel::takeover {

namespace {

// Stands for "the value is not set": a stored text never holds a NUL.
constexpr std::string_view kNotSet("\0", 1);

// The values as stored; the commands become "set or not" afterwards.
struct StoredSettings : KerboSettings {
  std::string add_ip_cmd_text;
  std::string release_ip_cmd_text;
};
using Row = common::SettingRow<StoredSettings>;

// The numeric defaults repeat the initial values in KerboSettings; change both together.
constexpr auto kTable = common::JoinRows<StoredSettings>(
    Row::String(kKerboKey, "AddIPCmd", &StoredSettings::add_ip_cmd_text, kNotSet),
    Row::String(kKerboKey, "ReleaseIPCmd", &StoredSettings::release_ip_cmd_text, kNotSet),
    Row::Dword(kKerboKey, "Interval", &StoredSettings::interval, 30),
    Row::Dword(kKerboKey, "LogEnabled", &StoredSettings::log_enabled, 0),
    Row::Dword(kKerboKey, "Balance", &StoredSettings::balance, 0),
    Row::Dword(kKerboKey, "ReleaseTime", &StoredSettings::release_time, 60),
    Row::Dword(kKerboKey, "PingTimeout", &StoredSettings::ping_timeout, 3));

std::optional<std::string> Command(const std::string& text) {
  // Only the one-NUL marker means "not set"; an empty text is returned as a set, empty command.
  if (text == kNotSet) return std::nullopt;
  return text;
}

}  // namespace

std::chrono::milliseconds IntervalMs(const KerboSettings& settings) {
  // 2147483 seconds, or 2147483000 ms, is the longest whole-second wait that fits a signed 32-bit
  // count.
  constexpr DWORD kLongest = 0x7fffffff / 1000;
  return std::chrono::seconds(std::min(settings.interval, kLongest));
}

KerboSettings ReadKerboSettings() {
  StoredSettings stored;
  common::ReadSettings<StoredSettings>(kTable, stored);
  KerboSettings s = stored;
  s.add_ip_cmd = Command(stored.add_ip_cmd_text);
  s.release_ip_cmd = Command(stored.release_ip_cmd_text);
  return s;
}

}  // namespace orvel::takeover
