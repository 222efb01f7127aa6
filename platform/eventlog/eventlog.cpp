/*
 * Formats an event as one line of text, appends it to the log file and then passes the same event
 * to syslog. Both outputs take their wording from TypeWord and MessageText. One mutex covers the
 * two writes, while the line is built before it is taken.
 */
#include "platform/eventlog/eventlog.h"

#include <syslog.h>
#include <unistd.h>
#include <mutex>
#include <system_error>

#include "platform/files/text_file.h"
#include "platform/root/root.h"

namespace orvel::platform {

namespace {

std::mutex g_event_mutex;

std::string_view TypeWord(EventType type) {
  switch (type) {
    case EventType::kError:
      return "error";
    case EventType::kWarning:
      return "warning";
    case EventType::kInformation:
      return "information";
  }
  // Reached only for a value outside the enumeration; SyslogPriority falls back to the same level.
  return "information";
}

int SyslogPriority(EventType type) {
  switch (type) {
    case EventType::kError:
      return LOG_ERR;
    case EventType::kWarning:
      return LOG_WARNING;
    case EventType::kInformation:
      return LOG_INFO;
  }
  return LOG_INFO;
}

// Outside text can reach event strings; a line break in it must not start
// a forged event line.
void AppendClean(std::string& out, std::string_view text) {
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative, pass the test for being below
    // 0x20 and turn UTF-8 text into blanks.
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(c < 0x20 || c == 0x7F ? ' ' : ch);
  }
}

std::string MessageText(std::uint32_t event_id, const std::vector<std::string>& strings) {
  // An id of 0x40010005 with the strings "a" and "b" gives "5 a b".
  std::string out = std::to_string(event_id & 0xFFFF);
  for (const auto& s : strings) {
    out.push_back(' ');
    AppendClean(out, s);
  }
  return out;
}

}  // namespace

std::string FormatEventLine(std::string_view source, EventType type, std::uint32_t event_id,
                            const std::vector<std::string>& strings, std::time_t when) {
  std::tm local{};
  // The reentrant form is needed because this runs outside the mutex.
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line(stamp);
  line.push_back(' ');
  AppendClean(line, source);
  line.push_back(' ');
  line += TypeWord(type);
  line.push_back(' ');
  line += MessageText(event_id, strings);
  return line;
}

bool ReportEvent(std::string_view source, EventType type, std::uint32_t event_id,
                 const std::vector<std::string>& strings) {
  const std::string line = FormatEventLine(source, type, event_id, strings, std::time(nullptr));
  std::lock_guard<std::mutex> guard(g_event_mutex);
  std::error_code ec;
  // The error code keeps this call from throwing on a file system error; the returned result comes
  // from the append alone.
  std::filesystem::create_directories(LogPath(), ec);
  const bool ok = AppendLogLine(LogPath() / "eventlog", line);
  if (::access("/dev/log", W_OK) == 0) {
    // openlog keeps the ident pointer, so it lives until closelog.
    std::string ident;
    // Cleaned separately, since syslog gets the source as its ident and not as part of the line.
    AppendClean(ident, source);
    ::openlog(ident.c_str(), LOG_PID, LOG_MAIL);
    ::syslog(SyslogPriority(type), "%s %s", std::string(TypeWord(type)).c_str(),
             MessageText(event_id, strings).c_str());
    ::closelog();
  }
  return ok;
}

}  // namespace orvel::platform
