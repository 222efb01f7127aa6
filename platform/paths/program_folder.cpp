/*
 * Finds the folder of a program's data files, from the service's registry entry first and the
 * running executable second, and resolves relative settings against such a folder.
 */
#include "platform/paths/program_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/paths/expand.h"
#include "platform/registry/registry.h"

namespace orvel::platform {

std::string ExecutableFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The current folder stands in when the link cannot be read, so the result still ends with "/".
  if (ec) return "./";
  return WithTrailingSlash(exe.parent_path().string());
}

std::string ProgramFolder(std::string_view service_name) {
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\" + std::string(service_name);
  const auto image = RegReadString(key, "ImagePath");
  if (image) {
    const std::size_t slash = image->rfind('/');
    // The +1 keeps the slash: "/opt/bin/svc" gives "/opt/bin/".
    if (slash != std::string::npos) return image->substr(0, slash + 1);
  }
  return ExecutableFolder();
}

std::string ResolveInFolder(std::string_view path, std::string_view program_folder) {
  if (path.starts_with('/')) return std::string(path);
  return WithTrailingSlash(program_folder) + std::string(path);
}

}  // namespace orvel::platform
