// Command lines kept in settings are written the Windows way: one text
// holding the program and its arguments. This splits such a text into an
// argument vector with the rules Windows programs use to read their own
// command line, so that a setting means here what it meant there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

// Splits a Windows-style command line into its arguments.
//
// The first argument (the program) ends at the next blank or tab, or, when
// it begins with a double quote, at the next double quote; backslashes in
// it are kept as they are. For every later argument:
//  - blanks and tabs outside quotes separate arguments;
//  - 2n backslashes followed by a double quote give n backslashes, and the
//    quote opens or closes a quoted part;
//  - 2n+1 backslashes followed by a double quote give n backslashes and a
//    literal double quote;
//  - backslashes not followed by a double quote are kept as they are;
//  - inside a quoted part, two double quotes in a row give one literal
//    double quote and end the quoted part.
// Leading blanks and tabs are skipped; an empty or blank line gives no
// arguments.
std::vector<std::string> SplitCommandLine(std::string_view line);

}  // namespace orvel::platform
