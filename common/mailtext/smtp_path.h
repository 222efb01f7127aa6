// The path of an SMTP MAIL FROM: or RCPT TO: command: where the address
// stands, the null path "<>", the parameters behind it, and the replies for
// a line that holds no usable path. One parser for the receiver's MAIL and
// RCPT and for any later reader of these commands.
//
// The line is first cut at its first CR, LF or backspace. After the verb
// (four characters) must stand " FROM:" or " TO:", in any case.
//
// Bracketed path: the path starts at the first "<" after the keyword (a
// quoted local part written without brackets is passed over first) and
// ends at the first ">" that is not inside a quoted local part (which may
// hold ">" and blanks; a backslash in it escapes the next character); the
// "<" is dropped. Without a closing ">" the path runs to the end of the
// line. The null path is an argument that begins with "<>".
//
// Without brackets: the path follows the colon (blanks and colons after it
// are skipped) and ends at the first blank that is not inside a quoted
// local part. A line such as "MAIL FROM: a@example.test SIZE=100" names the
// address alone, never the address with its parameters.
//
// A line that passes the keyword check always has an argument; it may be
// empty ("MAIL FROM:"), which the caller judges.
//
// Parameters: the words behind the path, separated by blanks, each
// "KEYWORD" or "KEYWORD=VALUE". They are returned as written; a reader that
// does not know one ignores it.
//
// Limits: an address of 256 characters or more is refused ("255 bytes
// max"). The address is returned whole either way, so a caller may still
// record what it keeps of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvel::common {

enum class SmtpPathCommand {
  kMailFrom,  // " FROM:" after the verb
  kRcptTo,    // " TO:" after the verb
};

enum class SmtpPathStatus {
  kOk,
  kUnrecognized,  // the keyword after the verb is wrong
  kTooLong,       // the address has 256 characters or more
};

struct SmtpParameter {
  std::string keyword;  // as written
  std::string value;    // the text after "=" (empty without one)
  bool has_value = false;
};

struct SmtpPath {
  SmtpPathStatus status = SmtpPathStatus::kOk;
  std::string line;     // the command line, cut at its first CR, LF or backspace
  std::string address;  // the path without brackets; empty for the null path
  bool bracketed = false;
  bool null_path = false;             // the argument began with "<>"
  bool colon_before_bracket = false;  // "<" stood right after the colon
  std::vector<SmtpParameter> parameters;
};

// The longest address taken (in characters).
inline constexpr std::size_t kSmtpMaxPathLength = 255;

SmtpPath ParseSmtpPath(std::string_view command_line, SmtpPathCommand command);

// The reply to a path whose status is not kOk: "500 5.5.2 command
// unrecognized: "<line>"" or "553 5.1.0 <address> too long (255 bytes
// max)", with CR LF, quoting at most 80 characters. Empty for kOk.
std::string SmtpPathReply(const SmtpPath& path);

// The reply to a command line that is not understood, quoting the line cut
// at its first CR or LF (at most 80 characters).
std::string SmtpUnrecognizedReply(std::string_view line);

// What a reply quotes of a client's text: at most its first 80 characters,
// control characters escaped.
std::string SmtpQuoted(std::string_view text);

}  // namespace orvel::common
