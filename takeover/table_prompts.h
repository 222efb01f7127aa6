// The table makers of the command line: "-entry" appends a line to (or
// starts) the watch table ipwatch.dat, "-mirror" one to mirror.dat, each in
// the folder given (the current folder), after asking on the console.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string_view>

namespace orvel::takeover {

// CreateWatchTable: asks new-or-append, the partner, the address, the
// connection and a confirmation; writes "-c=%s -i=%s -f=%s" (or without
// -f= for an empty or "default" connection) unless the confirmation is not
// "y" or "Y". 0, or 1 when the file could not be written.
int CreateWatchTable(std::istream& in, std::ostream& out, const std::filesystem::path& folder,
                     std::string_view computer_name);

// CreateMirrorTable: asks new-or-append, the source, the target and a
// confirmation; writes "%s,%s". 0, or 1 when the file could not be written.
int CreateMirrorTable(std::istream& in, std::ostream& out, const std::filesystem::path& folder);

}  // namespace orvel::takeover
