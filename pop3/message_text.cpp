#include "pop3/message_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/text/hex_digit.h"

namespace orvel::pop3 {

using platform::HexDigit;

namespace {

long ReadSome(int fd, char* out, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

// A line longer than this is passed on in pieces while it is read.
constexpr std::size_t kLongLine = 65536;

}  // namespace

MessageReader::~MessageReader() { Close(); }

MessageReader::MessageReader(MessageReader&& other) noexcept { *this = std::move(other); }

MessageReader& MessageReader::operator=(MessageReader&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    scrambled_ = other.scrambled_;
    key_ = other.key_;
    pending_digit_ = other.pending_digit_;
  }
  return *this;
}

void MessageReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  scrambled_ = false;
  pending_digit_ = -1;
}

bool MessageReader::Open(const std::filesystem::path& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) return false;
  unsigned char head[2] = {0, 0};
  const long got = ReadSome(fd_, reinterpret_cast<char*>(head), 2);
  if (got >= 1 && head[0] == 0xFF) {
    scrambled_ = true;
    key_ = got == 2 ? head[1] : 0;
  } else {
    ::lseek(fd_, 0, SEEK_SET);
  }
  return true;
}

void MessageReader::AdoptPlain(int fd) {
  Close();
  fd_ = fd;
}

long MessageReader::Read(char* out, std::size_t size) {
  if (fd_ < 0) return -1;
  if (!scrambled_) return ReadSome(fd_, out, size);
  std::size_t made = 0;
  while (made == 0) {
    raw_.resize(size * 2);
    const long got = ReadSome(fd_, raw_.data(), raw_.size());
    if (got < 0) return -1;
    if (got == 0) return 0;  // an odd last digit is dropped
    for (long i = 0; i < got && made < size; ++i) {
      const int value = HexDigit(raw_[static_cast<std::size_t>(i)]);
      if (value < 0) continue;  // line ends or other noise between the pairs
      if (pending_digit_ < 0) {
        pending_digit_ = value;
        continue;
      }
      out[made++] = static_cast<char>(static_cast<unsigned char>((pending_digit_ << 4) | value) ^ key_);
      pending_digit_ = -1;
    }
  }
  return static_cast<long>(made);
}

void TransmissionFilter::Flush(std::string& out) {
  if (dot_line_held_) {
    // The "." line was not the last one: it is text, and goes stuffed.
    out += "..\r\n";
    dot_line_held_ = false;
  }
  if (!line_.empty() && line_[0] == '.' && (line_.size() < 2 || line_[1] != '.')) out += '.';
  out += line_;
  last_cr_ = !line_.empty() && line_.back() == '\r';
  line_.clear();
  in_line_ = true;
}

void TransmissionFilter::EndLine(std::string& out) {
  std::string_view body(line_);
  if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
  if (dot_line_held_) {
    out += "..\r\n";
    dot_line_held_ = false;
  }
  if (body == ".") {
    dot_line_held_ = true;
  } else {
    if (!body.empty() && body[0] == '.' && (body.size() < 2 || body[1] != '.')) out += '.';
    out += body;
    out += "\r\n";
  }
  line_.clear();
}

void TransmissionFilter::Feed(std::string_view data, std::string& out) {
  for (const char c : data) {
    if (in_line_) {
      if (c == '\n') {
        if (!last_cr_) out += '\r';
        out += '\n';
        in_line_ = false;
        last_cr_ = false;
      } else {
        out += c;
        last_cr_ = c == '\r';
      }
      continue;
    }
    if (c == '\n') {
      EndLine(out);
      continue;
    }
    line_ += c;
    // Three bytes tell whether the line is a lone "." (".\r" then LF).
    if (line_.size() >= 3) Flush(out);
  }
}

void TransmissionFilter::Finish(std::string& out) {
  if (in_line_) {
    out += last_cr_ ? "\n" : "\r\n";
    in_line_ = false;
  } else if (!line_.empty()) {
    std::string_view body(line_);
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    if (dot_line_held_) {
      out += "..\r\n";
      dot_line_held_ = false;
    }
    if (body == ".") {
      // A last "." without its line end is the end line.
      line_.clear();
      out += ".\r\n";
      return;
    }
    EndLine(out);
  }
  // A held "." line is the file's own end line: it is sent as the end.
  dot_line_held_ = false;
  out += ".\r\n";
}

std::string TransmissionForm(std::string_view stored) {
  TransmissionFilter filter;
  std::string out;
  filter.Feed(stored, out);
  filter.Finish(out);
  return out;
}

bool TopExtractor::TakeLine(std::string_view line, std::string& out) {
  std::string_view body = line;
  if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
  out += body;
  out += "\r\n";
  if (!in_body_) {
    if (body.empty()) {
      in_body_ = true;
      if (body_lines_ <= 0) done_ = true;
    }
  } else if (++taken_ >= body_lines_) {
    done_ = true;
  }
  return !done_;
}

bool TopExtractor::Feed(std::string_view data, std::string& out) {
  for (std::size_t i = 0; i < data.size() && !done_; ++i) {
    const char c = data[i];
    if (c == '\n') {
      TakeLine(line_, out);
      line_.clear();
      continue;
    }
    line_ += c;
    if (line_.size() >= kLongLine) {
      // Only an empty line matters to the header's end: pass a long line's
      // head on and keep its last byte, so the line still ends here.
      out.append(line_, 0, line_.size() - 1);
      line_.erase(0, line_.size() - 1);
    }
  }
  return !done_;
}

void TopExtractor::Finish(std::string& out) {
  if (!done_ && !line_.empty()) TakeLine(line_, out);
  line_.clear();
}

}  // namespace orvel::pop3
