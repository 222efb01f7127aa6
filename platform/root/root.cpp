/*
 * Derives the folders from ORVEL_ROOT, which is read anew on each call and counts as unset when
 * empty.
 */
#include "platform/root/root.h"

#include <cstdlib>

namespace orvel::platform {

void InitRoot() {
  const char* v = std::getenv("ORVEL_ROOT");
  // Overwriting is needed because the variable may exist but be empty.
  if (v == nullptr || *v == '\0') setenv("ORVEL_ROOT", kDefaultRoot, 1);
}

std::filesystem::path RootPath() {
  const char* v = std::getenv("ORVEL_ROOT");
  // A root of "/" alone keeps its slash.
  std::string root = (v != nullptr && *v != '\0') ? v : kDefaultRoot;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::filesystem::path RegistryPath() { return RootPath() / "registry"; }
std::filesystem::path RunPath() { return RootPath() / "run"; }
std::filesystem::path LogPath() { return RootPath() / "log"; }
std::filesystem::path SpoolPath() { return RootPath() / "spool"; }

}  // namespace orvel::platform
