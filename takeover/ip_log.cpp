/*
 * Builds the log's lines and day files and appends to them. Folder and switch live in one
 * process-wide state behind a mutex; until ConfigureIpLog has run, the switch is off and lines go
 * to DebugPrint alone.
 */
#include "takeover/ip_log.h"

#include <mutex>

#include "common/mailtext/rfc822_date.h"
#include "common/service/receive_log.h"
#include "common/service/service_state.h"
#include "platform/files/text_file.h"

namespace orvel::takeover {

namespace {

struct LogState {
  std::mutex mutex;
  std::filesystem::path folder;
  bool enabled = false;
};

// Created on first use, which the language makes thread-safe, so no start order is needed.
LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

void ConfigureIpLog(const std::filesystem::path& program_folder, bool enabled) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().folder = program_folder;
  State().enabled = enabled;
}

std::string IpLogLine(std::time_t when, std::string_view text) {
  const std::tm standard = common::LocalStandardTime(when);
  return "[" + common::LogTimeStamp(standard) + "] " + std::string(text);
}

std::filesystem::path IpLogPath(const std::filesystem::path& program_folder, std::time_t when) {
  const std::tm standard = common::LocalStandardTime(when);
  return program_folder / "iplog" / (common::LogDayName(standard) + ".log");
}

void WriteIpLog(std::string_view text) {
  // One clock reading serves both stamp and file name, so a line written around midnight lands in
  // its own day's file.
  const std::time_t now = std::time(nullptr);
  const std::string line = IpLogLine(now, text);
  common::DebugPrint("%s\n", line.c_str());
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Appending under the lock keeps lines from different threads in turn.
  if (state.enabled) platform::AppendLogLine(IpLogPath(state.folder, now), line);
}

}  // namespace orvel::takeover
