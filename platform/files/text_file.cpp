#include "platform/files/text_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/files/atomic_file.h"

namespace orvel::platform {
namespace fs = std::filesystem;

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    const bool has_end = lf != std::string_view::npos;
    if (!has_end) lf = text.size();
    std::size_t end = lf;
    if (has_end && end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

bool ReadFile(const fs::path& path, std::string& content) {
  content.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) content.clear();
  return ok;
}

bool ReadTextLines(const fs::path& path, std::vector<std::string>& lines) {
  lines.clear();
  std::string content;
  if (!ReadFile(path, content)) return false;
  lines = SplitLines(content);
  return true;
}

std::string JoinLines(const std::vector<std::string>& lines, LineEnd end) {
  const std::string_view eol = end == LineEnd::kCrLf ? "\r\n" : "\n";
  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += eol;
  }
  return out;
}

bool WriteTextFile(const fs::path& path, const std::vector<std::string>& lines, LineEnd end,
                   mode_t mode, Flush flush) {
  return PublishFile(path, JoinLines(lines, end), true, mode, flush);
}

bool AppendLogLine(const fs::path& path, std::string_view line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::string record(line);
  record.push_back('\n');
  // One write of the whole line: O_APPEND places it atomically at the end.
  ssize_t n;
  do {
    n = ::write(fd, record.data(), record.size());
  } while (n < 0 && errno == EINTR);
  const bool ok = n == static_cast<ssize_t>(record.size());
  return (::close(fd) == 0) && ok;
}

}  // namespace orvel::platform
