#include "common/service/receive_log.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "common/service/service_frame.h"
#include "common/service/throttled_warning.h"
#include "platform/files/text_file.h"

namespace orvel::common {

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The settings are swapped whole under the lock; a line takes them and is
// then formatted and written outside it, so that sessions tracing at once
// do not wait on each other's writes (each line goes out whole in one
// write of its own).
struct LogState {
  std::mutex mutex;
  std::shared_ptr<const ReceiveLogSettings> settings = std::make_shared<const ReceiveLogSettings>();
};

LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

void ConfigureReceiveLog(const ReceiveLogSettings& settings) {
  auto kept = std::make_shared<const ReceiveLogSettings>(settings);
  std::lock_guard<std::mutex> lock(State().mutex);
  State().settings = std::move(kept);
}

std::string LogTimeStamp(const std::tm& local) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%s/%04d:%02d:%02d:%02d", local.tm_mday,
                kMonths[(local.tm_mon % 12 + 12) % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec);
  return text;
}

std::string LogDayName(const std::tm& local) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d%02d%02d", (local.tm_year + 1900) % 100, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

std::filesystem::path DayLogPath(std::string_view spool_root, std::string_view folder, bool clustering,
                                 std::string_view computer_name, const std::tm& local, bool hourly) {
  std::filesystem::path path = std::filesystem::path(spool_root) / folder;
  if (clustering) path /= computer_name;
  std::string name = LogDayName(local);
  if (hourly) {
    char hour[8];
    std::snprintf(hour, sizeof hour, "_%02d", local.tm_hour);
    name += hour;
  }
  return path / (name + ".log");
}

std::filesystem::path ReceiveLogPath(const ReceiveLogSettings& settings, const std::tm& local) {
  return DayLogPath(settings.spool_root, settings.folder, settings.clustering, settings.computer_name, local);
}

namespace {

// The lines held by this thread's batch, all for one file.
struct HeldLines {
  int depth = 0;
  std::string text;
  std::filesystem::path path;
  std::shared_ptr<const ReceiveLogSettings> settings;
};
thread_local HeldLines t_held;

// A batch writes out at this size even before its end.
constexpr std::size_t kMaxHeld = std::size_t{64} * 1024;

void WriteRecord(const ReceiveLogSettings& settings, const std::filesystem::path& path,
                 std::string_view record) {
  const bool written = platform::AppendLogRecord(path, record) == platform::LogAppend::kWritten;
  if (!written && settings.report_write_failure && LogWriteWarningDue(kEventReceiveLogFailed)) {
    ReportEventLog("receivelog write fail.", kEventReceiveLogFailed, CurrentService().service_name,
                   platform::EventType::kWarning);
  }
}

}  // namespace

void WriteReceiveLog(std::uint32_t tag, std::string_view text) {
  std::shared_ptr<const ReceiveLogSettings> settings;
  {
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    settings = state.settings;
  }
  if (!settings->enabled) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);

  char tag_text[16];
  std::snprintf(tag_text, sizeof tag_text, "%08x", tag);
  std::string line = "[" + LogTimeStamp(local) + "], " + tag_text + ", ";
  line += text;
  line += '\n';

  std::filesystem::path path = ReceiveLogPath(*settings, local);
  if (t_held.depth == 0) {
    WriteRecord(*settings, path, line);
    return;
  }
  // A new day's file (or new settings) takes what was held first.
  if (!t_held.text.empty() && (path != t_held.path || settings != t_held.settings)) FlushReceiveLog();
  t_held.text += line;
  t_held.path = std::move(path);
  t_held.settings = std::move(settings);
  if (t_held.text.size() >= kMaxHeld) FlushReceiveLog();
}

ReceiveLogBatch::ReceiveLogBatch() : outer_(t_held.depth == 0) { ++t_held.depth; }

ReceiveLogBatch::~ReceiveLogBatch() {
  if (outer_) FlushReceiveLog();
  --t_held.depth;
}

void FlushReceiveLog() {
  if (t_held.text.empty()) return;
  std::string text;
  text.swap(t_held.text);
  WriteRecord(*t_held.settings, t_held.path, text);
}

}  // namespace orvel::common
