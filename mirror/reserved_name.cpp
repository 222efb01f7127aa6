/*
 * Tells whether a name matches an old device name and, if so, puts a prefix in front of it; that
 * prefix is shared by the whole process and is read and replaced under one mutex.
 */
#include "mirror/reserved_name.h"

#include <array>
#include <mutex>

#include "platform/text/ascii_case.h"

namespace orvel::mirror {

namespace {

constexpr std::array<std::string_view, 25> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "CLOCK$", "NUL",  "COM0", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT0", "LPT1",   "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

std::mutex& PrefixMutex() {
  static std::mutex m;
  return m;
}

std::string& PrefixValue() {
  static std::string value = "@";
  return value;
}

}  // namespace

bool IsReservedDeviceName(std::string_view name) {
  const size_t at = name.find('@');
  // A name that already begins with "@" becomes empty here and matches no device, so the default
  // prefix is not added twice.
  if (at != std::string_view::npos) name = name.substr(0, at);
  for (std::string_view device : kDeviceNames) {
    if (!platform::StartsWithNoCase(name, device)) continue;
    const std::string_view rest = name.substr(device.size());
    // "com10" starts with "COM1" but leaves "0", so it is not reserved.
    if (rest.empty() || rest.front() == '.' || rest == " ") return true;
  }
  return false;
}

std::string ReservedWords() {
  std::lock_guard<std::mutex> lock(PrefixMutex());
  return PrefixValue();
}

void SetReservedWords(std::string_view prefix) {
  std::lock_guard<std::mutex> lock(PrefixMutex());
  PrefixValue() = std::string(prefix);
}

std::string WithReservedPrefix(std::string_view name) {
  if (!IsReservedDeviceName(name)) return std::string(name);
  return ReservedWords() + std::string(name);
}

}  // namespace orvel::mirror
