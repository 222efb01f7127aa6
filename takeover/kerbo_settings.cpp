#include "takeover/kerbo_settings.h"

#include <algorithm>

namespace orvel::takeover {

namespace {

using common::SettingDef;
using common::SettingType;

// Stands for "the value is not set": a stored text never holds a NUL.
constexpr std::string_view kNotSet("\0", 1);

constexpr SettingDef kTable[] = {
    {.key = kKerboKey,
     .name = "AddIPCmd",
     .type = SettingType::kString,
     .text_default = kNotSet,
     .size = 256},
    {.key = kKerboKey,
     .name = "ReleaseIPCmd",
     .type = SettingType::kString,
     .text_default = kNotSet,
     .size = 256},
    {.key = kKerboKey, .name = "Interval", .type = SettingType::kDword, .dword_default = 30},
    {.key = kKerboKey, .name = "LogEnabled", .type = SettingType::kDword, .dword_default = 0},
    {.key = kKerboKey, .name = "Balance", .type = SettingType::kDword, .dword_default = 0},
    {.key = kKerboKey, .name = "ReleaseTime", .type = SettingType::kDword, .dword_default = 60},
    {.key = kKerboKey, .name = "PingTimeout", .type = SettingType::kDword, .dword_default = 3},
};

std::optional<std::string> Command(const common::SettingValues& values, std::string_view name) {
  const std::string& text = values.String(name);
  if (text == kNotSet) return std::nullopt;
  return text;
}

}  // namespace

std::span<const common::SettingDef> KerboSettingsTable() { return kTable; }

std::chrono::milliseconds IntervalMs(const KerboSettings& settings) {
  constexpr DWORD kLongest = 0x7fffffff / 1000;
  return std::chrono::seconds(std::min(settings.interval, kLongest));
}

KerboSettings ReadKerboSettings() {
  common::SettingValues values;
  common::ReadSettings(kTable, values);
  KerboSettings s;
  s.add_ip_cmd = Command(values, "AddIPCmd");
  s.release_ip_cmd = Command(values, "ReleaseIPCmd");
  s.interval = values.Dword("Interval");
  s.log_enabled = values.Dword("LogEnabled");
  s.balance = values.Dword("Balance");
  s.release_time = values.Dword("ReleaseTime");
  s.ping_timeout = values.Dword("PingTimeout");
  return s;
}

}  // namespace orvel::takeover
