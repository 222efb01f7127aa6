/*
 * Turns one quarantined message into a QuarantinedMessage for the analyzer. ReadQuarantinedMessage
 * loads the envelope's lines once and takes the filter, sender and recipients from them by
 * position; it then looks for the message file beside the envelope and takes the client from its
 * trace line. A missing filter, client or sender does not fail the read: the field gets a
 * placeholder word instead.
 */
#include "logreport/quarantine_reader.h"

#include <fstream>

#include "common/spool/spool_envelope.h"
#include "platform/files/folder_lookup.h"

namespace orvel::logreport {
namespace fs = std::filesystem;
namespace {

// The envelope's lines (common/spool_envelope reads them), each cut at the
// line limit.
std::vector<std::string> EnvelopeLines(const fs::path& file) {
  std::vector<std::string> lines;
  common::ReadRcpLines(file, lines);
  for (std::string& line : lines) {
    // Drops everything from the first CR on, so a line holding just a CR becomes the empty line
    // that FilterName looks for.
    const std::size_t cr = line.find('\r');
    if (cr != std::string::npos) line.resize(cr);
    if (line.size() > kQuarantineLineLimit) line.resize(kQuarantineLineLimit);
  }
  return lines;
}

// The first line of a message file (its trace line), cut at the limit.
std::string FirstLine(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::getline(in, line);
  const std::size_t cr = line.find('\r');
  if (cr != std::string::npos) line.resize(cr);
  if (line.size() > kQuarantineLineLimit) line.resize(kQuarantineLineLimit);
  return line;
}

std::string OrBlank(std::string text) {
  if (text.empty()) return "blank";
  return text;
}

std::string FilterName(const std::vector<std::string>& lines) {
  // Skips to the empty line that ends the envelope part. Without one, i ends past the last line,
  // the search below does not start and the result is "unknown".
  std::size_t i = 0;
  while (i < lines.size() && !lines[i].empty()) ++i;
  for (++i; i < lines.size(); ++i) {
    const std::size_t open = lines[i].find('"');
    if (open == std::string::npos) continue;
    std::string_view rest = std::string_view(lines[i]).substr(open + 1);
    return SanitizeKey(rest.substr(0, rest.find('"')));
  }
  return "unknown";
}

}  // namespace

std::string SanitizeKey(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (std::string_view("\"*,/:;<>?\\|").find(c) != std::string_view::npos) c = '_';
  }
  return out;
}

std::string TraceLineClient(std::string_view line) {
  constexpr std::string_view kUnverified = "(unverified [";
  std::size_t open = line.rfind(kUnverified);
  if (open != std::string_view::npos) {
    // Moves from the marker's start to its last character, the "[", which is where the other
    // branch leaves `open` too: "[a] (unverified [b])" gives "b".
    open += kUnverified.size() - 1;
  } else {
    open = line.find('[');
    if (open == std::string_view::npos) return {};
  }
  std::string_view rest = line.substr(open + 1);
  // Without a closing "]" the rest of the line is taken.
  return std::string(rest.substr(0, rest.find(']')));
}

QuarantinedMessage ReadQuarantinedMessage(const fs::path& envelope_file) {
  const std::vector<std::string> lines = EnvelopeLines(envelope_file);
  QuarantinedMessage m;
  m.filter = FilterName(lines);

  const std::string base = envelope_file.stem().string();
  std::string client;
  if (auto name = platform::FindEntryNoCase(envelope_file.parent_path(), base + ".msg",
                                            platform::EntryKind::kFiles)) {
    client = TraceLineClient(FirstLine(envelope_file.parent_path() / *name));
  }
  m.client = OrBlank(std::move(client));

  m.sender = OrBlank(lines.size() > 1 ? common::SenderOf(lines[1]) : std::string());
  // The recipient lines follow the head; the filter's block after them is
  // no part of the envelope.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    common::ParsedRecipient r = common::ParseRecipientLine(lines[i]);
    if (!r.written) break;
    m.recipients.push_back(OrBlank(std::move(r.value)));
  }
  return m;
}

}  // namespace orvel::logreport
