/*
 * Turns message text into the caller's HeaderScan by feeding pieces of lines to a Scanner, a state
 * machine that goes from the top header to the body and, at boundary lines, into part headers and
 * back. The scan entry points differ in their source (text, path or descriptor) and options but
 * share the Scanner. Pieces must arrive in order with a right line_start, and Finish must follow
 * when the input runs out before the scan has ended.
 */
#include "receiver/header_scan.h"

#include <string>
#include <vector>

#include "common/mailtext/address_text.h"
#include "common/mailtext/header_reader.h"
#include "common/mailtext/line_piece_reader.h"
#include "common/mailtext/mime_header.h"
#include "common/mailtext/mime_parameters.h"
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

// The extension of a file name: the text from its last "." (at most five
// bytes); empty for a name without one.
std::string ExtensionOf(std::string_view name) {
  // The dot counts among the five bytes: "a.html" gives ".html" and "a.xhtml" gives ".xhtm".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(name.substr(dot, kMaxExtension));
}

class Scanner {
 public:
  Scanner(const HeaderScanOptions& options, HeaderScan& scan)
      : o_(options), s_(scan), header_(common::HeaderLimits{kMaxLine, 65536, true}) {}

  // One piece of a line; `line_start` tells whether it begins a line.
  // False once the scan ends.
  bool Piece(std::string_view piece, bool line_start) {
    switch (where_) {
      case Where::kHeader:
      case Where::kPartHeader:
        return HeaderPiece(piece, line_start);
      case Where::kBody:
        // The rest of an overlong body line is skipped, so a boundary or "begin " that happens to
        // fall on a piece border is not taken for a line of its own.
        return !line_start || BodyLine(piece);
    }
    return true;
  }

  // The end of the input.
  void Finish() {
    // A header cut off without an empty line still has its last field pending in the reader; it is
    // released and judged here.
    if (where_ != Where::kBody) {
      header_.Finish();
      TakeFields();
    }
  }

 private:
  enum class Where { kHeader, kPartHeader, kBody };

  bool HeaderPiece(std::string_view piece, bool line_start) {
    const common::HeaderLineKind kind = header_.Line(piece, !line_start);
    // Fields are taken before where_ changes, because the line that ends the header also completes
    // the last field, and TopField is reached only while where_ is still kHeader.
    if (!TakeFields()) return false;
    if (kind != common::HeaderLineKind::kEnd && kind != common::HeaderLineKind::kNotField) return true;
    const bool top = where_ == Where::kHeader;
    where_ = Where::kBody;
    if (top && !o_.attachment_wanted) return false;
    // A line that is neither a field nor a continuation begins the body;
    // a dot line ends the header as an empty line does.
    if (kind == common::HeaderLineKind::kNotField && WithoutLineEnd(piece) != ".") return BodyLine(piece);
    return true;
  }

  // The fields the reader completed. False when the scan ends.
  bool TakeFields() {
    for (common::HeaderField field; header_.Next(field);) {
      if (field.Is("content-type")) {
        if (!JudgeContentType(field.value)) return false;
      } else if (where_ == Where::kHeader) {
        TopField(field);
      }
    }
    return true;
  }

  void TopField(const common::HeaderField& field) {
    if (field.Is("message-id") && !message_id_seen_) {
      message_id_seen_ = true;
      s_.message_id_domain = std::string(common::DomainOf(common::AddressInAngles(field.value)));
    } else if (field.Is("date") && s_.date.empty()) {
      s_.date = field.value;
      date_taken_ = true;
    } else if (field.Is("from") && !date_taken_ && s_.from.empty()) {
      s_.from = field.value;
    } else if (field.Is("subject") && !subject_seen_) {
      subject_seen_ = true;
      // The lines are joined without the blanks that begin the
      // continuation lines, in both forms of the subject.
      const std::vector<std::string_view> lines = field.Lines();
      const std::string_view first = lines.front();
      // A first line of 256 bytes or more leaves subject as it was, and its continuation lines are
      // then skipped too; raw_subject still gets up to 1022 bytes of it and a line feed.
      const bool taken = first.size() < 256;
      if (taken) s_.subject = std::string(first);
      s_.raw_subject = std::string(first.substr(0, kMaxLine - 1)) + "\n";
      for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view value = WithoutLeadingBlanks(lines[i]);
        // A continuation line is added whole or not at all, and a shorter one after it may still
        // fit: with 250 bytes in subject, a value of 6 is dropped (256) and one of 5 is added
        // (255).
        if (taken && s_.subject.size() + value.size() < 256) s_.subject += value;
        if (s_.raw_subject.size() + value.size() + 1 <= kMaxLine) s_.raw_subject += std::string(value) + "\n";
      }
    }
  }

  // A Content-Type field is judged once it is complete. False when the
  // scan ends.
  bool JudgeContentType(const std::string& value) {
    const std::string lower = LowerCopy(value);
    if (o_.read_receipt_wanted && lower.find("report-type=") != std::string::npos &&
        lower.find("disposition-notification") != std::string::npos) {
      s_.read_receipt = true;
    }
    if (lower.find("multipart/signed") != std::string::npos) s_.signed_message = true;
    const bool alternative = lower.find("multipart/alternative") != std::string::npos;
    const common::MimeParameters parameters = common::ParseMimeParameters(value);
    const std::string boundary = common::FindParameter(parameters, "boundary").value;
    // Boundaries are only added, so after a nested multipart the outer one's boundary still opens
    // its next part.
    if (!boundary.empty()) boundaries_.push_back("--" + boundary);
    if (!o_.attachment_wanted) return true;
    if (o_.extension_list.empty() && !alternative_) {
      // Without a list the content type alone decides, until the message
      // turns out to be a multipart/alternative one.
      if (alternative) {
        // The mark keeps its value here; later fields skip this branch and reach TestFileName,
        // where a field without a name changes nothing.
        alternative_ = true;
      } else if (lower.find("text/") == std::string::npos) {
        s_.attachment = true;
      }
      return true;
    }
    return TestFileName(parameters);
  }

  // The file name of a Content-Type field.
  bool TestFileName(const common::MimeParameters& parameters) {
    const common::ParameterValue name = common::FindParameter(parameters, "name");
    if (!name.found) return true;
    std::string decoded;
    std::string prefix;
    // The name is decoded before its extension is taken, since an encoded word may hide the last
    // dot and the letters after it.
    common::DecodeMimeHeaderToJis(decoded, kDecodedName, name.value, prefix);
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
      // The whole line must be equal, so the closing line "--b--" of a boundary b opens no part
      // header.
      if (text == boundary) {
        where_ = Where::kPartHeader;
        header_.Reset();
        return true;
      }
    }
    if (text.starts_with("begin ")) {
      // The search starts after "begin ": in "begin 644 a.exe" it finds the blank at 9, and the
      // name is "a.exe". A line without a second blank, such as "begin now", leaves the state
      // alone.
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
  common::HeaderReader header_;
  Where where_ = Where::kHeader;
  std::vector<std::string> boundaries_;  // "--" and each boundary met
  bool alternative_ = false;
  bool in_uuencoded_ = false;
  std::string uuencoded_name_;
  bool message_id_seen_ = false;
  bool date_taken_ = false;
  bool subject_seen_ = false;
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
      // An early end skips Finish, so pending fields cannot alter a settled result. A line of 2000
      // bytes arrives as pieces of 1023 and 977, the second with line_start false.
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
  common::LinePieceReader reader(file);
  if (!reader.is_open()) return false;
  Scanner scanner(options, scan);
  std::string piece;
  bool line_start = true;
  while (reader.Next(kMaxLine, piece)) {
    if (!scanner.Piece(piece, line_start)) return true;
    line_start = piece.back() == '\n';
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
    // A piece that begins with a NUL gives an empty text, on which back() must not be called; the
    // next piece then counts as the rest of that line.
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
  int count = 0;
  common::HeaderReader reader(common::HeaderLimits{kMaxLine, 0, true});
  // Fields are counted, not lines, so one folded over several lines adds one.
  common::ReadFileHeader(file, reader, [&count](const common::HeaderField& field) {
    if (field.Is("received")) ++count;
    return true;
  });
  return count;
}

}  // namespace orvel::receiver
