#include "receiver/header_scan.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/mime_header.h"
#include "platform/files/fd_pieces.h"
#include "platform/files/unique_fd.h"
#include "platform/text/ascii_case.h"
#include "receiver/extension_list.h"

namespace orvel::receiver {

using platform::LowerCopy;

namespace {

constexpr std::size_t kMaxLine = 1023;
constexpr std::size_t kMaxExtension = 5;
constexpr std::size_t kDecodedName = 1024;

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string_view WithoutLeadingBlanks(std::string_view text) {
  text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t")));
  return text;
}

std::string FieldValue(std::string_view line, std::size_t name_size) {
  return std::string(WithoutLeadingBlanks(WithoutLineEnd(line).substr(name_size)));
}

bool IsBlankOrDotLine(std::string_view line) {
  return line.empty() || line[0] == '\r' || line[0] == '\n' || WithoutLineEnd(line) == ".";
}

// A parameter value that starts at `pos`: an opening double quote skipped,
// cut at `stops` (a quoted value only at its closing quote). `closed` tells
// whether a delimiter ended it before the end of the text.
std::string ParameterValue(std::string_view text, std::size_t pos, std::string_view stops,
                           bool* closed = nullptr) {
  text = text.substr(std::min(pos, text.size()));
  const bool quoted = !text.empty() && text[0] == '"';
  if (quoted) text.remove_prefix(1);
  const std::size_t end = text.find_first_of(quoted ? std::string_view("\"\r\n") : stops);
  if (closed != nullptr) {
    *closed = end != std::string_view::npos && text[end] != '\r' && text[end] != '\n';
  }
  return std::string(text.substr(0, end));
}

// The extension of a file name: the text from its last "." (at most five
// bytes); empty for a name without one.
std::string ExtensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(name.substr(dot, kMaxExtension));
}

class Scanner {
 public:
  Scanner(const HeaderScanOptions& options, HeaderScan& scan) : o_(options), s_(scan) {}

  // One piece of a line; `line_start` tells whether it begins a line.
  // False once the scan ends.
  bool Piece(std::string_view piece, bool line_start) {
    if (!line_start) return true;  // the rest of an over-long line
    switch (where_) {
      case Where::kHeader:
      case Where::kPartHeader:
        return HeaderLine(piece);
      case Where::kBody:
        return BodyLine(piece);
    }
    return true;
  }

  // The end of the input.
  void Finish() { EndField(); }

 private:
  enum class Where { kHeader, kPartHeader, kBody };

  bool HeaderLine(std::string_view line) {
    if (IsBlankOrDotLine(line)) {
      if (!EndField()) return false;
      const bool top = where_ == Where::kHeader;
      where_ = Where::kBody;
      return !top || o_.attachment_wanted;
    }
    if (line[0] == ' ' || line[0] == '\t') {
      Continuation(line);
      return true;
    }
    if (!EndField()) return false;
    if (line.find(':') == std::string_view::npos) {
      // Neither a field nor a continuation: the body begins here.
      const bool top = where_ == Where::kHeader;
      where_ = Where::kBody;
      if (top && !o_.attachment_wanted) return false;
      return BodyLine(line);
    }
    // The field name with its colon, compared without regard to case.
    field_ = LowerCopy(line.substr(0, line.find(':') + 1));
    subject_open_ = false;
    if (field_ == "content-type:") {
      content_type_ = std::string(line);
      return true;
    }
    if (where_ == Where::kHeader) TopField(line);
    return true;
  }

  void TopField(std::string_view line) {
    if (field_ == "message-id:" && !message_id_seen_) {
      message_id_seen_ = true;
      const std::string value = FieldValue(line, field_.size());
      const std::size_t at = value.rfind('@');
      if (at != std::string::npos) {
        const std::string domain = value.substr(at + 1);
        s_.message_id_domain = domain.substr(0, domain.find_first_of(">\r\n"));
      }
    } else if (field_ == "date:" && s_.date.empty()) {
      s_.date = FieldValue(line, field_.size());
      date_taken_ = true;
    } else if (field_ == "from:" && !date_taken_ && s_.from.empty()) {
      s_.from = FieldValue(line, field_.size());
    } else if (field_ == "subject:" && !subject_seen_) {
      subject_seen_ = true;
      const std::string value = FieldValue(line, field_.size());
      if (value.size() < 256) {
        s_.subject = value;
        subject_open_ = true;
      }
      s_.raw_subject = value.substr(0, kMaxLine - 1) + "\n";
    }
  }

  void Continuation(std::string_view line) {
    if (field_ == "subject:" && subject_open_) {
      const std::string_view value = WithoutLeadingBlanks(WithoutLineEnd(line));
      if (s_.subject.size() + value.size() < 256) s_.subject += value;
      if (s_.raw_subject.size() + value.size() + 1 <= kMaxLine) {
        s_.raw_subject += std::string(value) + "\n";
      }
    }
    if (field_ == "content-type:" && !content_type_.empty()) content_type_ += line;
  }

  // A Content-Type field is judged once it is complete. False when the
  // scan ends.
  bool EndField() {
    if (content_type_.empty()) return true;
    const std::string field = std::move(content_type_);
    content_type_.clear();
    return JudgeContentType(field);
  }

  bool JudgeContentType(const std::string& field) {
    const std::string lower = LowerCopy(field);
    if (o_.read_receipt_wanted && lower.find("report-type=") != std::string::npos &&
        lower.find("disposition-notification") != std::string::npos) {
      s_.read_receipt = true;
    }
    if (lower.find("multipart/signed") != std::string::npos) s_.signed_message = true;
    const bool alternative = lower.find("multipart/alternative") != std::string::npos;
    if (const std::size_t b = lower.find("boundary"); b != std::string::npos) {
      const std::size_t eq = field.find('=', b);
      if (eq != std::string::npos) {
        const std::string value = ParameterValue(field, eq + 1, "; \t\r\n");
        if (!value.empty()) boundaries_.push_back("--" + value);
      }
    }
    if (!o_.attachment_wanted) return true;
    if (o_.extension_list.empty() && !alternative_) {
      // Without a list the content type alone decides, until the message
      // turns out to be a multipart/alternative one.
      if (alternative) {
        alternative_ = true;
      } else if (lower.find("text/") == std::string::npos) {
        s_.attachment = true;
      }
      return true;
    }
    return TestFileName(field, lower);
  }

  // The "name=" file name of a Content-Type field; a continuation line
  // after an unfinished name goes on with it.
  bool TestFileName(const std::string& field, const std::string& lower) {
    std::size_t pos = lower.find("name=");
    if (pos == std::string::npos) return true;
    bool closed = false;
    std::string name = ParameterValue(field, pos + 5, ";\"\r\n", &closed);
    pos = field.find('\n', pos);
    while (!closed && pos != std::string::npos && pos + 1 < field.size()) {
      const std::string_view rest(field);
      const std::size_t start = rest.find_first_not_of(" \t", pos + 1);
      if (start == std::string_view::npos) break;
      name += ParameterValue(rest, start, ";\"\r\n", &closed);
      pos = field.find('\n', start);
    }
    std::string decoded;
    std::string prefix;
    common::DecodeMimeHeaderToJis(decoded, kDecodedName, name, prefix);
    return TestExtension(ExtensionOf(decoded));
  }

  // False when the extension list gave a final answer.
  bool TestExtension(const std::string& extension) {
    int final = 0;
    s_.attachment = CheckExtensionList(o_.extension_list, extension, final) != 0;
    return final == 0;
  }

  bool BodyLine(std::string_view line) {
    const std::string_view text = WithoutLineEnd(line);
    for (const std::string& boundary : boundaries_) {
      if (text == boundary) {
        where_ = Where::kPartHeader;
        field_.clear();
        return true;
      }
    }
    if (text.starts_with("begin ")) {
      const std::size_t blank = text.find(' ', 6);
      if (blank != std::string_view::npos) {
        uuencoded_name_ = std::string(text.substr(blank + 1));
        in_uuencoded_ = true;
      }
      return true;
    }
    if (in_uuencoded_ && text == "end" && text.size() < line.size()) {
      TestExtension(ExtensionOf(uuencoded_name_));
      return false;
    }
    return true;
  }

  const HeaderScanOptions& o_;
  HeaderScan& s_;
  Where where_ = Where::kHeader;
  std::string field_;
  std::string content_type_;
  std::vector<std::string> boundaries_;  // "--" and each boundary met
  bool alternative_ = false;
  bool in_uuencoded_ = false;
  std::string uuencoded_name_;
  bool message_id_seen_ = false;
  bool date_taken_ = false;
  bool subject_seen_ = false;
  bool subject_open_ = false;
};

}  // namespace

void ScanMessageText(std::string_view text, const HeaderScanOptions& options, HeaderScan& scan) {
  Scanner scanner(options, scan);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    bool line_start = true;
    for (std::size_t piece = pos; piece < end; piece += kMaxLine) {
      if (!scanner.Piece(text.substr(piece, std::min(end - piece, kMaxLine)), line_start)) return;
      line_start = false;
    }
    pos = end;
  }
  scanner.Finish();
}

void ScanHeaderText(std::string_view text, bool read_receipt_wanted, HeaderScan& scan) {
  HeaderScanOptions options;
  options.read_receipt_wanted = read_receipt_wanted;
  ScanMessageText(text, options, scan);
}

bool ScanMessageFile(const std::filesystem::path& file, const HeaderScanOptions& options, HeaderScan& scan) {
  platform::UniqueFile in(std::fopen(file.c_str(), "rb"));
  if (!in) return false;
  Scanner scanner(options, scan);
  char buffer[kMaxLine + 1];
  bool line_start = true;
  while (std::fgets(buffer, sizeof buffer, in.get()) != nullptr) {
    const std::string_view piece(buffer);
    if (!scanner.Piece(piece, line_start)) return true;
    line_start = !piece.empty() && piece.back() == '\n';
  }
  scanner.Finish();
  return true;
}

void ScanMessageFd(int fd, const HeaderScanOptions& options, HeaderScan& scan) {
  platform::FdPieceReader in(fd);
  Scanner scanner(options, scan);
  std::string piece;
  bool line_start = true;
  while (in.Next(kMaxLine, piece)) {
    const std::string_view text(piece.c_str());  // up to a NUL, as the file's line reader gives it
    if (!scanner.Piece(text, line_start)) return;
    line_start = !text.empty() && text.back() == '\n';
  }
  scanner.Finish();
}

bool ScanMessageHeader(const std::filesystem::path& file, bool read_receipt_wanted, HeaderScan& scan) {
  HeaderScanOptions options;
  options.read_receipt_wanted = read_receipt_wanted;
  return ScanMessageFile(file, options, scan);
}

int CountReceivedFields(const std::filesystem::path& file) {
  platform::UniqueFile in(std::fopen(file.c_str(), "rb"));
  if (!in) return 0;
  int count = 0;
  char buffer[kMaxLine + 1];
  bool line_start = true;
  while (std::fgets(buffer, sizeof buffer, in.get()) != nullptr) {
    const std::string_view line(buffer);
    const bool at_start = line_start;
    line_start = !line.empty() && line.back() == '\n';
    if (!at_start) continue;
    if (IsBlankOrDotLine(line)) break;
    if (line.size() >= 9 && LowerCopy(line.substr(0, 9)) == "received:") ++count;
  }
  return count;
}

}  // namespace orvel::receiver
