// The receiver's acceptlog: one file a day, "<spool>/acceptlog/<yymmdd>.log"
// ("<spool>/acceptlog/<computer>/<yymmdd>.log" while clustering), with a
// line when a client connects, when a connection check turns it away, and
// the session line when a session that authenticated or gave MAIL ends.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvel::receiver {

// Event numbers of a line that could not be written (with VLog set).
inline constexpr std::uint32_t kEventInlogFailed = 102;
inline constexpr std::uint32_t kEventAcceptLine = 109;
inline constexpr std::uint32_t kEventReverseDnsLine = 110;
inline constexpr std::uint32_t kEventBlocklistLine = 111;
inline constexpr std::uint32_t kEventSessionLine = 113;

// The day's file for the local time `local`.
std::filesystem::path AcceptLogPath(const std::tm& local);

// Appends `line` and a line feed to `file` (only while AcceptlogEnabled is
// set; the folder is made when missing). A line that cannot be written
// raises the warning "acceptlog write fail." with `event_number` when VLog
// is set.
void AppendAcceptLog(const std::filesystem::path& file, std::string_view line, std::uint32_t event_number);

// The local time of now.
std::tm LocalTimeNow();

}  // namespace orvel::receiver
