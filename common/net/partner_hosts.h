// mmlist.dat: the partner hosts of a two-machine installation, in the
// program folder. One host per line, at most 255 characters (longer lines
// are cut); the list ends at the end of the file or at an empty line. The
// receiver wakes these hosts' delivery agents; the delivery agent lets only
// these hosts wake it over the network.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvel::common {

inline constexpr const char* kPartnerFileName = "mmlist.dat";

// The hosts of the file, in file order; empty when it cannot be read.
std::vector<std::string> ReadPartnerHosts(const std::filesystem::path& file);

}  // namespace orvel::common
