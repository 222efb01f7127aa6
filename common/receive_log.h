// The connection trace log of a service (receivelog of the receiver,
// receivepop3 and receiveimap4 of the POP3 and IMAP4 servers): one file a
// day, "<spool>/<folder>/<yymmdd>.log" ("<spool>/<folder>/<computer>/..."
// while clustering), lines "[<time stamp>], <tag in 8 hex digits>, <text>".
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvel::common {

struct ReceiveLogSettings {
  std::string spool_root;  // ends with "/"
  std::string folder = "receivelog";
  bool enabled = false;     // AcceptlogEnabled
  bool clustering = false;  // per-computer sub-folder
  std::string computer_name;
  // A line that could not be written raises event 115 "receivelog write
  // fail." (the receiver, with VLog set).
  bool report_write_failure = false;
};

// The start routine hands its values over once it has read them.
void ConfigureReceiveLog(const ReceiveLogSettings& settings);

// WriteReceiveLog: one line, whole, in the day's file (nothing while the
// log is off; a line that cannot be written, the file not even opened, is
// dropped and reported as below). Lines of all threads of the process are
// written one at a time; the file stays open between lines.
void WriteReceiveLog(std::uint32_t tag, std::string_view text);

// "%02d/%s/%04d:%02d:%02d:%02d": day, English month abbreviation, year,
// hour, minute, second.
std::string LogTimeStamp(const std::tm& local);
// "%02d%02d%02d": two-digit year, month, day.
std::string LogDayName(const std::tm& local);
// The day's file for `local`.
std::filesystem::path ReceiveLogPath(const ReceiveLogSettings& settings, const std::tm& local);

// The computer name: the short host name.
std::string ComputerName();

}  // namespace orvel::common
