/*
 * Composes and appends the access-log lines and hands session-trace lines to the shared receive
 * log. WriteImap4Log takes the local time once and uses it for both the file name and the time
 * stamp, so a command logged around midnight lands in the file of the day it shows.
 */
#include "imap4/imap4_log.h"

#include "common/mailtext/client_text.h"
#include "common/service/receive_log.h"
#include "common/service/service_state.h"
#include "imap4/imap4_settings.h"
#include "platform/files/text_file.h"

namespace orvel::imap4 {

std::string LogSafeText(std::string_view text) { return common::EscapeControlCharacters(text); }

std::string UserForLogs(std::string_view name) {
  if (common::HasControlCharacter(name)) return {};
  return std::string(name);
}

std::string FormatImap4LogLine(std::string_view user, std::string_view client_address,
                               std::string_view command, const std::optional<std::string>& arguments,
                               std::string_view result, const std::tm& local) {
  std::string line = "[" + common::LogTimeStamp(local) + "] ";
  line += user.empty() ? std::string("-") : LogSafeText(user);
  line += " from ";
  line += client_address;
  line += ' ';
  line += LogSafeText(command);
  line += ' ';
  // Absent arguments give "-", but a present, empty string gives nothing and leaves two spaces in
  // a row. An empty result likewise leaves the line ending in a space.
  line += arguments ? LogSafeText(*arguments) : std::string("-");
  line += ' ';
  line += result;
  return line;
}

std::filesystem::path Imap4LogPath(const std::tm& local) {
  const Imap4Settings& s = Settings();
  std::filesystem::path folder = std::filesystem::path(s.spool_root) / "imap4log";
  if (s.clustering != 0) folder /= s.computer_name;
  return folder / (common::LogDayName(local) + ".log");
}

void WriteImap4Log(std::string_view user, std::string_view client_address, std::string_view command,
                   const std::optional<std::string>& arguments, std::string_view result) {
  if (Settings().imap4log_enabled == 0) return;
  std::tm local{};
  const std::time_t now = std::time(nullptr);
  // localtime_r fills the caller's own record, so sessions logging at the same time do not share
  // one buffer.
  localtime_r(&now, &local);
  platform::AppendLogLine(Imap4LogPath(local),
                          FormatImap4LogLine(user, client_address, command, arguments, result, local));
}

bool Imap4Tracing() { return common::DebugMode() || Settings().acceptlog_enabled != 0; }

void Imap4Trace(std::uint32_t tag, std::string_view text) {
  // Cutting at the last carriage return also drops the line feed after it: "a\r\nb\r\n" is traced
  // as "a\r\nb". Text without one goes through whole.
  const std::size_t cr = text.rfind('\r');
  if (cr != std::string_view::npos) text = text.substr(0, cr);
  common::WriteReceiveLog(tag, text);
}

}  // namespace orvel::imap4
