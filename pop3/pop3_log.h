// The POP3 server's two logs: the access log pop3log (one line per command,
// read by the log analyzer) and the session trace receivepop3 (every step
// of every session). Neither ever holds a password, an APOP digest or an
// AUTH credential.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvel::pop3 {

// Access-log levels: after an error reply, after a success, for QUIT.
inline constexpr int kLogError = 1;
inline constexpr int kLogSuccess = 2;
inline constexpr int kLogQuit = 6;

// A command line as the logs may show it: "PASS ****" for PASS (any case),
// "APOP <user> ****" for APOP, and for AUTH only the verb, the mechanism
// word and a following "OK".
std::string MaskCommandForLog(std::string_view command_line);

// One access-log line (without its line end): user, " from ", client
// address, " ", the masked command, the result mark (" OK" for an accepted
// PASS), " [", the time stamp, "] " and the first reply line when it begins
// with "-".
std::string FormatPop3LogLine(std::string_view user, std::string_view client_address,
                              std::string_view command_line, bool accepted_pass, std::string_view reply,
                              const std::tm& local);

// The day's access-log file: "<spool>/pop3log/<yymmdd>.log", with the
// computer name as a further level while clustering.
std::filesystem::path Pop3LogPath(const std::tm& local);

// WritePop3Log: appends one line when Pop3LogEnabled is set.
void WritePop3Log(std::string_view user, std::string_view client_address, std::string_view command_line,
                  bool accepted_pass, std::string_view reply);

// One session-trace line (receivepop3) with the session's tag (0 for lines
// of the service itself).
void Pop3Trace(std::uint32_t tag, std::string_view text);

}  // namespace orvel::pop3
