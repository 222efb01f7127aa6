// The short rule files of the program folder that hold one line per entry:
// ordb.dat's zones and the client address lists that exempt a client from
// a check (passdb.dat, passfilter.dat, pass3rd.dat, passftm.dat).
//
// Each line is cut at its first CR or LF and at 127 characters; lines that
// are empty or begin with a blank or "'" are left out. An address list
// holds one MatchAddressPattern pattern per line (prefix with "*", IPv4 or
// IPv6 range, or the exact address); the first line that matches decides.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::receiver {

inline constexpr std::size_t kMaxRuleLine = 127;

// The usable lines of the file `name` of `program_folder` (found whatever
// its case); none when it is missing.
std::vector<std::string> ProgramRuleLines(std::string_view program_folder, std::string_view name);

// 1 when a line of the address list `name` matches the client `address`,
// else 0 (also without the file).
int IsListedClient(std::string_view program_folder, std::string_view name, std::string_view address);

}  // namespace orvel::receiver
