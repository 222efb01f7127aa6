#include "platform/paths/probe.h"

#include <system_error>

namespace orvel::platform {
namespace fs = std::filesystem;

fs::path LongestExistingAncestor(const fs::path& path) {
  fs::path probe = path.lexically_normal();
  std::error_code ec;
  while (!probe.empty()) {
    if (fs::exists(probe, ec)) return probe;
    if (probe.has_filename()) {
      probe = probe.parent_path();
    } else {
      // "a/b/" normalises to a trailing empty name: drop it first.
      const fs::path parent = probe.parent_path();
      if (parent == probe) break;
      probe = parent;
    }
  }
  return {};
}

}  // namespace orvel::platform
