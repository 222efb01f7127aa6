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
// dropped and reported as below). Each line goes out whole in one write,
// whatever other threads write meanwhile; the file stays open between
// lines.
void WriteReceiveLog(std::uint32_t tag, std::string_view text);

// The lines one command traces, gathered and written together: while a
// batch lives, the lines this thread writes (each with the time it was
// written) wait in it and go out in one write when it ends or is flushed,
// so that a command tracing eight lines costs one write instead of eight.
// Flush before the session waits on its peer (a send that may block), so
// that the trace never lags behind what the session did. A nested batch
// adds its lines to the outer one. Lines of other threads are not held.
class ReceiveLogBatch {
 public:
  ReceiveLogBatch();
  ~ReceiveLogBatch();
  ReceiveLogBatch(const ReceiveLogBatch&) = delete;
  ReceiveLogBatch& operator=(const ReceiveLogBatch&) = delete;

 private:
  bool outer_ = false;
};

// Writes the lines the batch of this thread holds (nothing without one).
void FlushReceiveLog();

// "%02d/%s/%04d:%02d:%02d:%02d": day, English month abbreviation, year,
// hour, minute, second.
std::string LogTimeStamp(const std::tm& local);
// "%02d%02d%02d": two-digit year, month, day.
std::string LogDayName(const std::tm& local);
// The file of a daily log of the spool: "<spool><folder>/<yymmdd>.log",
// "<spool><folder>/<computer>/<yymmdd>.log" while clustering; with `hourly`
// "<yymmdd>_<hh>.log". `spool_root` ends with "/".
std::filesystem::path DayLogPath(std::string_view spool_root, std::string_view folder, bool clustering,
                                 std::string_view computer_name, const std::tm& local, bool hourly = false);
// The day's file for `local`.
std::filesystem::path ReceiveLogPath(const ReceiveLogSettings& settings, const std::tm& local);

}  // namespace orvel::common
