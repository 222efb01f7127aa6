#include "receiver/header_scan.h"

#include "platform/text/ascii_case.h"

#include <cstdio>
#include <memory>
#include <string>

namespace orvel::receiver {

using platform::LowerCopy;

namespace {

constexpr std::size_t kMaxLine = 1023;

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string FieldValue(std::string_view line, std::size_t name_size) {
  std::string_view value = WithoutLineEnd(line).substr(name_size);
  value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
  return std::string(value);
}

class Scanner {
 public:
  Scanner(bool read_receipt_wanted, HeaderScan& scan) : wanted_(read_receipt_wanted), s_(scan) {}

  // False once the header has ended.
  bool Line(std::string_view line) {
    if (line.empty() || line[0] == '\r' || line[0] == '\n' || WithoutLineEnd(line) == ".") {
      Finish();
      return false;
    }
    const bool continuation = line[0] == ' ' || line[0] == '\t';
    if (continuation) {
      if (field_ == "subject:" && subject_open_) {
        std::string_view value = WithoutLineEnd(line);
        value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
        if (s_.subject.size() + value.size() < 256) s_.subject += value;
        if (s_.raw_subject.size() + value.size() + 1 <= kMaxLine) {
          s_.raw_subject += std::string(value) + "\n";
        }
      }
      if (field_ == "content-type:") content_type_ += LowerCopy(line);
      return true;
    }
    Finish();
    if (line.find(':') == std::string_view::npos) {
      field_.clear();
      return false;  // neither a field nor a continuation: the body begins
    }
    // The field name with its colon, compared without regard to case.
    field_ = LowerCopy(line.substr(0, line.find(':') + 1));
    subject_open_ = false;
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
    } else if (field_ == "content-type:") {
      content_type_ = LowerCopy(line);
    }
    return true;
  }

  void Finish() {
    if (!content_type_.empty() && wanted_ &&
        content_type_.find("report-type=") != std::string::npos &&
        content_type_.find("disposition-notification") != std::string::npos) {
      s_.read_receipt = true;
    }
    content_type_.clear();
  }

 private:
  bool wanted_;
  HeaderScan& s_;
  std::string field_;
  std::string content_type_;
  bool message_id_seen_ = false;
  bool date_taken_ = false;
  bool subject_seen_ = false;
  bool subject_open_ = false;
};

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

}  // namespace

void ScanHeaderText(std::string_view text, bool read_receipt_wanted, HeaderScan& scan) {
  Scanner scanner(read_receipt_wanted, scan);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    if (!scanner.Line(text.substr(pos, std::min(end - pos, kMaxLine)))) return;
    pos = end;
  }
  scanner.Finish();
}

bool ScanMessageHeader(const std::filesystem::path& file, bool read_receipt_wanted,
                       HeaderScan& scan) {
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
  if (!in) return false;
  Scanner scanner(read_receipt_wanted, scan);
  char buffer[kMaxLine + 1];
  while (std::fgets(buffer, sizeof buffer, in.get()) != nullptr) {
    if (!scanner.Line(buffer)) return true;
  }
  scanner.Finish();
  return true;
}

int CountReceivedFields(const std::filesystem::path& file) {
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
  if (!in) return 0;
  int count = 0;
  char buffer[kMaxLine + 1];
  bool line_start = true;
  while (std::fgets(buffer, sizeof buffer, in.get()) != nullptr) {
    const std::string_view line(buffer);
    const bool at_start = line_start;
    line_start = !line.empty() && line.back() == '\n';
    if (!at_start) continue;
    if (line[0] == '\r' || line[0] == '\n' || WithoutLineEnd(line) == ".") break;
    if (line.size() >= 9 && LowerCopy(line.substr(0, 9)) == "received:") ++count;
  }
  return count;
}

}  // namespace orvel::receiver
