// Reserved device names: names that the original file system could not use
// for a file or folder, and the prefix that makes such a name usable.
#pragma once

#include <string>
#include <string_view>

namespace orvel::mirror {

// True when `name`, cut at its first "@", equals one of CON, PRN, AUX,
// CLOCK$, NUL, COM0..COM9, LPT0..LPT9 (without regard to case), begins with
// one of them followed by ".", or is one of them followed by exactly one
// blank. "con", "Con.x", "lpt1@example.com" and "nul " are reserved;
// "console", "com10" and "con  " are not.
bool IsReservedDeviceName(std::string_view name);

// The process-wide copy of the `ReservedWords` setting (default "@"): the
// prefix put in front of a reserved name wherever it becomes a folder, file
// or key name. The program sets it once when it starts.
std::string ReservedWords();
void SetReservedWords(std::string_view prefix);

// `name` with the ReservedWords prefix in front when it is reserved,
// otherwise unchanged.
std::string WithReservedPrefix(std::string_view name);

}  // namespace orvel::mirror
