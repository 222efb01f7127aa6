// What the analyzer reads from one quarantined message of the quarantine
// folder (viruslog): the envelope file "<name>.rcp" - "Message-ID: " line,
// "Return-path: " line, one "Recipient: " line per recipient, an empty line
// and the filter's warning block, in which the filter's name stands in
// double quotation marks - and the message file "<name>.msg" beside it,
// whose first line is the receiver's trace line. Both extensions are
// matched in any case.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::logreport {

// Lines of quarantine files are taken up to this many characters.
inline constexpr std::size_t kQuarantineLineLimit = 255;

struct QuarantinedMessage {
  std::string filter;                   // "unknown" when no quoted name
  std::string client;                   // "blank" when none
  std::string sender;                   // "blank" when empty
  std::vector<std::string> recipients;  // each "blank" when empty
};

QuarantinedMessage ReadQuarantinedMessage(const std::filesystem::path& envelope_file);

// The client address of a trace line: inside "(unverified [...])" when the
// line holds that form (the last one: the HELO name before it is the
// client's own text), else inside the line's first "[...]".
std::string TraceLineClient(std::string_view line);

// Replaces the double quotation mark and each of * , / : ; < > ? \ | by "_".
std::string SanitizeKey(std::string_view text);

}  // namespace orvel::logreport
