// The IMAP4 server's two logs: the access log imap4log (one line per
// command) and the session trace receiveimap4 (every step of every
// session). Neither ever holds a password or an AUTHENTICATE answer: the
// callers hand over the arguments as the logs may show them
// (LoggedArguments in command_line.h).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::imap4 {

// Result words of the access log: empty for the commands the dispatcher
// logs, these two for LOGIN and AUTHENTICATE.
inline constexpr std::string_view kLogFailed = "failed";
inline constexpr std::string_view kLogSuccess = "Success";

// One access-log line (without its line end): "[<time stamp>] <user or -> from
// <client address> <command> <arguments or -> <result>".
std::string FormatImap4LogLine(std::string_view user, std::string_view client_address,
                               std::string_view command, const std::optional<std::string>& arguments,
                               std::string_view result, const std::tm& local);

// The day's access-log file: "<spool>/imap4log/<yymmdd>.log", with the
// computer name as a further level while clustering.
std::filesystem::path Imap4LogPath(const std::tm& local);

// WriteImap4Log: appends one line when Imap4LogEnabled is set.
void WriteImap4Log(std::string_view user, std::string_view client_address, std::string_view command,
                   const std::optional<std::string>& arguments, std::string_view result);

// WriteImap4Trace: one session-trace line with the session's id (0 for
// lines of the service itself); the text is cut at its last carriage
// return.
void Imap4Trace(std::uint32_t tag, std::string_view text);

// True when a session-trace line goes anywhere (AcceptlogEnabled, or the
// console of "-debug"): callers that compose long trace texts skip them
// otherwise.
bool Imap4Tracing();

// A login name from a client as the session keeps it for the logs: a name
// holding control characters is a credential sent in the wrong place (a
// PLAIN answer where the LOGIN mechanism asks for the name) and is not
// kept (empty).
std::string UserForLogs(std::string_view name);

// Text from a client as a log line or a reply may hold it: control
// characters (line ends inside a literal, for one) are escaped as the other
// services escape them, so no input can start a line of its own.
std::string LogSafeText(std::string_view text);

}  // namespace orvel::imap4
