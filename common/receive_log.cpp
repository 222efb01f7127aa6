/*
 * Appends time-stamped trace lines to a file chosen by the local date, under one process-wide
 * settings record. Until settings that enable the log are stored, lines are dropped. Each write
 * takes the same mutex as a settings change and keeps it from the enabled test through the append,
 * so a line never sees half-changed settings.
 */
#include "common/receive_log.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "common/service_frame.h"
#include "platform/files/text_file.h"

namespace orvel::common {

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct LogState {
  std::mutex mutex;  // the receive log's critical section
  ReceiveLogSettings settings;
};

LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

void ConfigureReceiveLog(const ReceiveLogSettings& settings) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().settings = settings;
}

// The month index is folded into 0 to 11, so a tm_mon of -1 picks "Dec" rather than reading
// outside the table.
std::string LogTimeStamp(const std::tm& local) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%s/%04d:%02d:%02d:%02d", local.tm_mday,
                kMonths[(local.tm_mon % 12 + 12) % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec);
  return text;
}

// tm_year counts from 1900 and tm_mon from 0: year 125, month 0 and day 9 give "250109".
std::string LogDayName(const std::tm& local) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d%02d%02d", (local.tm_year + 1900) % 100, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

std::filesystem::path ReceiveLogPath(const ReceiveLogSettings& settings, const std::tm& local) {
  std::filesystem::path path = std::filesystem::path(settings.spool_root) / settings.folder;
  if (settings.clustering) path /= settings.computer_name;
  return path / (LogDayName(local) + ".log");
}

std::string ComputerName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  std::string text(name);
  // "mail.example" becomes "mail"; without a dot, find returns npos and the whole name is kept.
  return text.substr(0, text.find('.'));
}

void WriteReceiveLog(std::uint32_t tag, std::string_view text) {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.settings.enabled) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);

  char tag_text[16];
  std::snprintf(tag_text, sizeof tag_text, "%08x", tag);
  std::string line = "[" + LogTimeStamp(local) + "], " + tag_text + ", ";
  line += text;

  const std::filesystem::path path = ReceiveLogPath(state.settings, local);
  const bool written = platform::AppendLogLine(path, line);
  // The mutex is still held here and is not recursive, so nothing reached from this report may
  // write to this log or configure it.
  if (!written && state.settings.report_write_failure) {
    ReportEventLog("receivelog write fail.", kEventReceiveLogFailed, CurrentService().service_name,
                   platform::EventType::kWarning);
  }
}

}  // namespace orvel::common
