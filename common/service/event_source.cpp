/*
 * Registers a service under the registry's event-log key, with the event types it supports and the
 * path of its message file. The steps run in order and stop at the first error, whose code is
 * returned.
 */
#include "common/service/event_source.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/registry/registry.h"

namespace orvel::common {

namespace {

constexpr platform::DWORD kTypesSupported = 7;  // error, warning, information

}  // namespace

std::int32_t AddEventSource(std::string_view service_name) {
  std::string key_path(kEventSourcesKey);
  key_path += '\\';
  key_path += service_name;

  platform::RegKey key;
  if (platform::RegOpenKey(platform::RegRoot::kLocalMachine, key_path, key) == platform::ERROR_SUCCESS) {
    return 0;  // an existing source stays as it is
  }
  platform::LONG rc = platform::RegCreateKey(platform::RegRoot::kLocalMachine, key_path, key);
  if (rc != platform::ERROR_SUCCESS) return rc;
  rc = platform::RegSetValue(key, "TypesSupported", platform::REG_DWORD, &kTypesSupported,
                             sizeof kTypesSupported);
  if (rc != platform::ERROR_SUCCESS) return rc;

  // On Linux /proc/self/exe links to the running program: "/opt/app/receiver" yields
  // "/opt/app/receiver.dll", and so does "/opt/app/receiver.bin".
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return platform::ERROR_FILE_NOT_FOUND;
  program.replace_extension(".dll");
  const std::string message_file = program.string();
  // The size counts the terminating zero, which c_str() supplies and registry strings are stored
  // with.
  return platform::RegSetValue(key, "EventMessageFile", platform::REG_EXPAND_SZ, message_file.c_str(),
                               static_cast<platform::DWORD>(message_file.size() + 1));
}

}  // namespace orvel::common
