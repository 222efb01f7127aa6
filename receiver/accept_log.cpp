/*
 * Writes lines to a daily log file, building the path from the settings and a given local time.
 * AppendAcceptLog tries the write first and makes the folder only after a failure, so the usual
 * line costs no folder check.
 */
#include "receiver/accept_log.h"

#include <system_error>

#include "common/service/receive_log.h"
#include "common/service/service_frame.h"
#include "common/service/throttled_warning.h"
#include "platform/files/text_file.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

std::filesystem::path AcceptLogPath(const std::tm& local) {
  const ReceiverSettings& s = Settings();
  std::filesystem::path folder = std::filesystem::path(s.spool_root) / "acceptlog";
  if (s.clustering != 0) folder /= s.computer_name;
  return folder / (common::LogDayName(local) + ".log");
}

void AppendAcceptLog(const std::filesystem::path& file, std::string_view line, std::uint32_t event_number) {
  const ReceiverSettings& s = Settings();
  if (s.acceptlog_enabled == 0 || file.empty()) return;
  bool written = platform::AppendLogLine(file, line);
  if (!written) {
    // The folder is made when the first line finds none.
    std::error_code ec;
    // The error code is not examined; the second append decides whether the line was written.
    std::filesystem::create_directories(file.parent_path(), ec);
    written = platform::AppendLogLine(file, line);
  }
  // The throttle is asked last, so lines that were written never reach it.
  if (!written && s.vlog != 0 && common::LogWriteWarningDue(event_number)) {
    common::ReportEventLog("acceptlog write fail.", event_number, kServiceName,
                           platform::EventType::kWarning);
  }
}

std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills the caller's own structure, where localtime would use a buffer shared between threads.
  localtime_r(&now, &local);
  return local;
}

}  // namespace orvel::receiver
