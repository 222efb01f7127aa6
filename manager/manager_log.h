// manager.log: the account manager's trace file in its current folder, one
// line per call. Callers write only while `UserManagerLog` is set and never
// put a password into a line. Line breaks inside a text become blanks, so
// one call is one line whatever the text holds.
#pragma once

#include <string_view>

namespace orvel::manager {

// Appends the text and a line end; a file that cannot be opened loses the
// line silently.
void WriteManagerLog(std::string_view text);

}  // namespace orvel::manager
