// The watcher's own trace, iplog: "[dd/Mon/yyyy:hh:mm:ss] text" in local
// standard time, on the console in debug mode and, while LogEnabled is set,
// appended to "<program folder>/iplog/<yymmdd>.log".
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvel::takeover {

// The start routine hands over where and whether lines are written.
void ConfigureIpLog(const std::filesystem::path& program_folder, bool enabled);

// WriteIpLog: one line (a file that cannot be opened loses the line).
void WriteIpLog(std::string_view text);

// The line as written for a moment, without its line end.
std::string IpLogLine(std::time_t when, std::string_view text);
// The day's file for a moment.
std::filesystem::path IpLogPath(const std::filesystem::path& program_folder, std::time_t when);

}  // namespace orvel::takeover
