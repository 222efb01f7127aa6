#include "logreport/quarantine_reader.h"

#include <fstream>

#include "platform/files/folder_lookup.h"
#include "platform/text/ascii_case.h"

namespace orvel::logreport {
namespace fs = std::filesystem;
namespace {

// The file's lines, each cut at its first CR or LF and at the line limit.
std::vector<std::string> ReadLimitedLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t cr = line.find('\r');
    if (cr != std::string::npos) line.resize(cr);
    if (line.size() > kQuarantineLineLimit) line.resize(kQuarantineLineLimit);
    lines.push_back(line);
  }
  return lines;
}

std::string OrBlank(std::string text) { return text.empty() ? "blank" : text; }

std::string FilterName(const std::vector<std::string>& lines) {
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
    open += kUnverified.size() - 1;
  } else {
    open = line.find('[');
    if (open == std::string_view::npos) return {};
  }
  std::string_view rest = line.substr(open + 1);
  return std::string(rest.substr(0, rest.find(']')));
}

QuarantinedMessage ReadQuarantinedMessage(const fs::path& envelope_file) {
  const std::vector<std::string> lines = ReadLimitedLines(envelope_file);
  QuarantinedMessage m;
  m.filter = FilterName(lines);

  const std::string base = envelope_file.stem().string();
  std::string client;
  if (auto name = platform::FindEntryNoCase(envelope_file.parent_path(), base + ".msg",
                                            platform::EntryKind::kFiles)) {
    const std::vector<std::string> message = ReadLimitedLines(envelope_file.parent_path() / *name);
    if (!message.empty()) client = TraceLineClient(message.front());
  }
  m.client = OrBlank(std::move(client));

  constexpr std::size_t kReturnPath = 13;  // "Return-path: "
  m.sender = OrBlank(lines.size() > 1 && lines[1].size() > kReturnPath ? lines[1].substr(kReturnPath) : "");

  constexpr std::string_view kRecipient = "Recipient: ";
  for (std::size_t i = 2; i < lines.size() && platform::StartsWithNoCase(lines[i], kRecipient); ++i) {
    m.recipients.push_back(OrBlank(lines[i].substr(kRecipient.size())));
  }
  return m;
}

}  // namespace orvel::logreport
