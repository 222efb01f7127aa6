#include "receiver/milter_message.h"

#include "common/mailtext/header_reader.h"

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

// A field name a filter can be given: printable ASCII, no blank.
bool IsFilterName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126) return false;
  }
  return true;
}

}  // namespace

bool ReadMessageHead(const std::filesystem::path& message, SpoolMessageHead& head) {
  head = SpoolMessageHead{};
  std::ifstream in(message, std::ios::binary);
  if (!in) return false;
  // The reader tells the kind of each line and the name of its field; the
  // fields keep their lines as they stand in the file, stuffing included.
  common::HeaderReader reader(common::HeaderLimits{0, 0, true});
  std::string line;
  std::uint64_t offset = 0;
  std::size_t bytes = 0;
  bool line_start = true;  // the line follows a CR LF
  while (ReadLine(in, line)) {
    // A field line that starts with "." was stuffed by the client.
    if (IsEmptyLine(line)) {
      head.separator = line;
      head.body_offset = offset + line.size();
      head.body_at_line_start = EndsWithCrLf(line);
      return true;
    }
    const bool stuffed = line_start && line[0] == '.';
    const bool end_line = line_start && line == ".\r\n";
    const common::HeaderLineKind kind =
        end_line ? common::HeaderLineKind::kNotField
                 : reader.Line(stuffed ? std::string_view(line).substr(1) : std::string_view(line));
    for (common::HeaderField done; reader.Next(done);) {
    }
    const bool continuation = kind == common::HeaderLineKind::kContinuation && !head.fields.empty();
    const bool field = kind == common::HeaderLineKind::kField && IsFilterName(reader.current_name());
    if ((!continuation && !field) || bytes + line.size() > kMaxHeadBytes) {
      head.body_offset = offset;
      head.body_at_line_start = line_start;
      return true;
    }
    if (continuation) {
      head.fields.back().text += line;
    } else {
      head.fields.push_back({reader.current_name(), line});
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
  std::string_view text = field.text;
  if (!text.empty() && text.front() == '.') text.remove_prefix(1);  // stuffed
  const std::size_t colon = text.find(':');
  text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (!leading_space) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  }
  // The lines stay joined as they were received; only the final line end
  // goes.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  value.assign(text);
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
