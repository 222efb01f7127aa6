// Probing where a configured path lives (the spool-ready and folder waits
// probe "the drive" of a path; here that is the nearest existing folder).
#pragma once

#include <filesystem>

namespace orvel::platform {

// The longest leading part of `path` that exists (the path itself when it
// exists). A relative path is taken as given (callers resolve it against the
// program folder first). Returns an empty path when not even the first
// component exists (for a relative path) or the path is empty.
std::filesystem::path LongestExistingAncestor(const std::filesystem::path& path);

}  // namespace orvel::platform
