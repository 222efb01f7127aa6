#include "platform/files/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/files/atomic_file.h"
#include "platform/files/change_watch.h"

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

bool WriteTextFile(const fs::path& path, const std::vector<std::string>& lines, LineEnd end, mode_t mode,
                   Flush flush) {
  return PublishFile(path, JoinLines(lines, end), true, mode, flush);
}

namespace {

// Log files stay open between lines (a log line used to cost an open and a
// close). A file is opened anew when its name leads to another file or to
// none (moved away or removed by a rotation: the change mark of its name
// tells, or, where no mark can be set, one stat per line), and after a
// failed write; the least recently used one is closed when more than
// kKeptLogs are open. The lock covers only the table: the check and the
// write run outside it, so threads logging at once do not queue behind
// each other's system calls (an O_APPEND write places each line whole at
// the end by itself).
class KeptLogs {
 public:
  KeptLogs() { kept_.reserve(kKeptLogs); }

  LogAppend Append(const fs::path& path, std::string_view record, mode_t mode) {
    const std::string name = path.string();
    std::shared_ptr<OpenLog> log;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      Kept* slot = Find(name);
      if (slot != nullptr) {
        slot->last_use = ++clock_;
        log = slot->log;
      }
    }
    if (log != nullptr && !log->StillNamed(name)) log = nullptr;
    if (log == nullptr) {
      log = OpenFile(path, mode);
      if (log == nullptr) return LogAppend::kNotOpened;
      std::lock_guard<std::mutex> hold(mutex_);
      Kept* slot = Find(name);
      if (slot == nullptr) slot = FreeSlot();
      *slot = Kept{name, log, ++clock_};
    }
    ssize_t n;
    do {
      n = ::write(log->fd, record.data(), record.size());
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(record.size())) return LogAppend::kWritten;
    // Tried afresh with the next line.
    std::lock_guard<std::mutex> hold(mutex_);
    Kept* slot = Find(name);
    if (slot != nullptr && slot->log == log) *slot = Kept{};
    return LogAppend::kWriteFailed;
  }

 private:
  static constexpr std::size_t kKeptLogs = 16;
  // An open log file, closed when the last line being written to it is done.
  struct OpenLog {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    std::optional<ChangeMark> mark;  // of the file's name in its folder
    OpenLog(int f, dev_t d, ino_t i) : fd(f), dev(d), ino(i) {}
    ~OpenLog() { ::close(fd); }
    OpenLog(const OpenLog&) = delete;
    OpenLog& operator=(const OpenLog&) = delete;

    // Whether `name` still leads to this file.
    [[nodiscard]] bool StillNamed(const std::string& name) const {
      return mark ? MarkHolds(*mark) : StillNamedByStat(name);
    }
    [[nodiscard]] bool StillNamedByStat(const fs::path& name) const {
      struct stat st {};
      return ::stat(name.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
    }
  };
  struct Kept {
    std::string path;
    std::shared_ptr<OpenLog> log;  // null: a free slot
    std::uint64_t last_use = 0;
  };

  static std::shared_ptr<OpenLog> OpenFile(const fs::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return nullptr;
    }
    auto log = std::make_shared<OpenLog>(fd, st.st_dev, st.st_ino);
    // The mark is taken after the open; the name still leading to the file
    // after it means that any later move or removal raises an event.
    log->mark = MarkEntryLink(path.parent_path(), path.filename().native());
    if (log->mark && !log->StillNamedByStat(path)) log->mark.reset();
    return log;
  }

  Kept* Find(const std::string& name) {
    for (Kept& k : kept_) {
      if (k.log != nullptr && k.path == name) return &k;
    }
    return nullptr;
  }

  Kept* FreeSlot() {
    for (Kept& k : kept_) {
      if (k.log == nullptr) return &k;
    }
    if (kept_.size() < kKeptLogs) return &kept_.emplace_back();
    Kept* oldest = &kept_.front();
    for (Kept& k : kept_) {
      if (k.last_use < oldest->last_use) oldest = &k;
    }
    return oldest;
  }

  std::mutex mutex_;
  std::vector<Kept> kept_;  // never more than kKeptLogs: pointers stay valid
  std::uint64_t clock_ = 0;
};

}  // namespace

LogAppend AppendLogRecord(const fs::path& path, std::string_view record, mode_t mode) {
  static auto* logs = new KeptLogs();  // kept until exit: lines may be logged at exit
  return logs->Append(path, record, mode);
}

bool AppendLogLine(const fs::path& path, std::string_view line) {
  std::string record(line);
  record.push_back('\n');
  return AppendLogRecord(path, record) == LogAppend::kWritten;
}

}  // namespace orvel::platform
