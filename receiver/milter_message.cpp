#include "receiver/milter_message.h"

namespace orvel::receiver {

namespace {

// Reads one line with its LF (when it has one). False at the end.
bool ReadLine(std::istream& in, std::string& line) {
  line.clear();
  if (!std::getline(in, line)) return false;
  if (!in.eof()) line += '\n';
  return true;
}

bool EndsWithCrLf(std::string_view line) { return line.ends_with("\r\n"); }

bool IsEmptyLine(std::string_view line) { return line == "\r\n" || line == "\n"; }

// The field name of a line that starts a field; empty for any other line.
std::string FieldName(std::string_view line) {
  if (line.empty() || line[0] == ' ' || line[0] == '\t') return {};
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  if (name.empty()) return {};
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126) return {};
  }
  return std::string(name);
}

std::string_view WithoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

bool ReadMessageHead(const std::filesystem::path& message, SpoolMessageHead& head) {
  head = SpoolMessageHead{};
  std::ifstream in(message, std::ios::binary);
  if (!in) return false;
  std::string line;
  std::uint64_t offset = 0;
  std::size_t bytes = 0;
  bool line_start = true;  // the line follows a CR LF
  while (ReadLine(in, line)) {
    if (IsEmptyLine(line)) {
      head.separator = line;
      head.body_offset = offset + line.size();
      head.body_at_line_start = EndsWithCrLf(line);
      return true;
    }
    const bool continuation = (line[0] == ' ' || line[0] == '\t') && !head.fields.empty();
    // A field line that starts with "." was stuffed by the client.
    const bool stuffed = line_start && line[0] == '.';
    std::string name = continuation ? std::string() : FieldName(stuffed ? line.substr(1) : line);
    if ((line_start && line == ".\r\n") || (!continuation && name.empty()) ||
        bytes + line.size() > kMaxHeadBytes) {
      head.body_offset = offset;
      head.body_at_line_start = line_start;
      return true;
    }
    if (continuation) {
      head.fields.back().text += line;
    } else {
      head.fields.push_back({std::move(name), line});
    }
    bytes += line.size();
    offset += line.size();
    line_start = EndsWithCrLf(line);
  }
  head.body_offset = offset;
  head.body_at_line_start = line_start;
  return !in.bad();
}

void FieldForFilter(const SpoolHeaderField& field, bool leading_space, std::string& name,
                    std::string& value) {
  name = field.name;
  value.clear();
  std::string_view text = field.text;
  if (!text.empty() && text.front() == '.') text.remove_prefix(1);  // stuffed
  const std::size_t colon = text.find(':');
  text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  bool first = true;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf == std::string_view::npos ? text.size() : lf + 1);
    text.remove_prefix(line.size());
    line = WithoutLineEnd(line);
    if (first) {
      if (!leading_space) {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      }
    } else {
      value += '\n';
    }
    value.append(line);
    first = false;
  }
}

SpoolBodyReader::SpoolBodyReader(const std::filesystem::path& message, const SpoolMessageHead& head)
    : in_(message, std::ios::binary), line_start_(head.body_at_line_start) {
  if (in_) in_.seekg(static_cast<std::streamoff>(head.body_offset));
}

bool SpoolBodyReader::Next(std::size_t max_chunk, std::string& chunk) {
  chunk.clear();
  std::string line;
  for (;;) {
    if (pending_.empty()) {
      if (ended_ || !ReadLine(in_, line) || (line_start_ && line == ".\r\n")) {
        ended_ = true;
        break;
      }
      const bool stuffed = line_start_ && line.front() == '.';
      line_start_ = EndsWithCrLf(line);
      if (stuffed) line.erase(0, 1);
      pending_ = std::move(line);
    }
    if (chunk.size() + pending_.size() <= max_chunk) {
      chunk += pending_;
      pending_.clear();
      continue;
    }
    if (!chunk.empty()) break;
    // A line longer than a chunk goes in pieces.
    chunk.assign(pending_, 0, max_chunk);
    pending_.erase(0, max_chunk);
    break;
  }
  return !chunk.empty();
}

}  // namespace orvel::receiver
