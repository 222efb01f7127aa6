// Rule files read again only when they change.
//
// A service reads a dozen small rule files of its program folder for every
// connection or message, most of them absent. These readers keep each
// file's bytes per process, the file found whatever the case of its name,
// until it changes (KeptValues): a file that exists is checked by one stat
// of it, a missing one by one stat of its folder. A file changed in the
// current clock tick, or on a network file system, is read every time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

// The whole file `name` of `folder`, found whatever its case (PathNoCase).
// False when it does not exist or cannot be read (`content` is then empty).
bool ReadKeptFile(const std::filesystem::path& folder, std::string_view name, std::string& content);

// Its lines, as ReadTextLines gives them.
bool ReadKeptTextLines(const std::filesystem::path& folder, std::string_view name,
                       std::vector<std::string>& lines);

// The same for a whole path: its last component is found whatever its case.
bool ReadKeptFile(const std::filesystem::path& file, std::string& content);
bool ReadKeptTextLines(const std::filesystem::path& file, std::vector<std::string>& lines);

// How many files were read and kept so far, for tests and benchmarks.
std::size_t KeptFileReads();

// Drops everything kept.
void ForgetKeptFiles();

}  // namespace orvel::platform
