#include "receiver/message_copy.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "common/lists/list_subject.h"
#include "common/lists/mailing_list.h"
#include "common/mailtext/charset_table.h"
#include "common/mailtext/header_reader.h"
#include "common/mailtext/mime_header.h"
#include "common/mailtext/mime_parameters.h"
#include "common/settings/settings_access.h"
#include "common/spool/spool_names.h"
#include "platform/files/fd_pieces.h"
#include "platform/files/fd_write.h"
#include "platform/files/text_file.h"
#include "platform/files/unique_fd.h"
#include "platform/text/ascii_case.h"

namespace orvel::receiver {

namespace {

constexpr std::size_t kPiece = 998;
constexpr std::size_t kShortLastLine = 26;
constexpr std::size_t kMaxSubject = 511;

using platform::EqualNoCase;
using platform::LowerCopy;

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// A piece as the copy writes it: "\r\r\n" and a lone LF become CR LF; a
// last piece without a line end gets CR LF when it ends with CR or is
// shorter than 26 bytes.
std::string Normalise(std::string piece) {
  if (!piece.empty() && piece.back() == '\n') {
    piece.pop_back();
    while (!piece.empty() && piece.back() == '\r') piece.pop_back();
    piece += "\r\n";
    return piece;
  }
  if (piece.size() < kPiece) {
    if (!piece.empty() && piece.back() == '\r') {
      piece += '\n';
    } else if (piece.size() < kShortLastLine) {
      piece += "\r\n";
    }
  }
  return piece;
}

// The value of the first "charset=" parameter a line holds, read as a
// parameter is; empty when there is none.
std::string CharsetIn(std::string_view line) {
  const std::size_t at = LowerCopy(line).find("charset=");
  if (at == std::string::npos) return {};
  const std::string parameter = ";" + std::string(WithoutLineEnd(line.substr(at)));
  return common::FindParameter(common::ParseMimeParameters(parameter), "charset").value;
}

// A part header line as the copy read it: the line, and the field it
// belongs to.
struct PartLine {
  std::string text;
  common::HeaderLineKind kind;
  std::string field;  // lower case
};

// Blanks between two adjacent encoded words go away before decoding.
std::string JoinEncodedWords(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == '=' && i > 0 && text[i - 1] == '?') {
      std::size_t k = i + 1;
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
      if (k > i + 1 && k + 1 < text.size() && text[k] == '=' && text[k + 1] == '?') i = k - 1;
    }
  }
  return out;
}

// Reads the next piece (up to a line feed or 998 bytes).
using PieceReader = std::function<bool(std::string&)>;
using Writer = std::function<void(std::string_view)>;

enum class BodyMode {
  kCopy,         // everything is copied
  kBeforeFirst,  // before the first top-level boundary
  kPartHeader,   // reading a part's header up to its Content-Type
  kKeptText,     // the kept text/plain or text/html part
  kKeptOther,    // a kept part of another text type
  kKeptMulti,    // a kept multipart/related or multipart/alternative part
  kSkip,         // a dropped part, or what follows a kept multipart
  kAfterClose,   // after the closing top-level boundary
};

class CopyEngine {
 public:
  CopyEngine(const CopySettings& s, const CopyRecipient& r, const ListAccess& lists, CopyOutcome& outcome,
             const Writer& write)
      : s_(s), r_(r), lists_(lists), out_(outcome), write_(write) {}

  void Run(const PieceReader& read) {
    out_ = CopyOutcome{};
    has_reply_to_ = r_.reply_to_off;
    std::string piece;
    bool line_start = true;
    while (read(piece)) {
      const std::string line = Normalise(std::move(piece));
      piece.clear();
      if (in_header_) {
        Header(line, !line_start);
      } else {
        Body(line);
      }
      line_start = line.ends_with('\n');
    }
    if (in_header_) {
      // A text that ended inside its header.
      header_.Finish();
      TakeFields();
      EndOfHeader();
    }
  }

 private:
  // One piece of a header line; `rest`: it continues the line before.
  void Header(const std::string& line, bool rest) {
    const common::HeaderLineKind kind = header_.Line(line, rest);
    TakeFields();
    if (kind == common::HeaderLineKind::kContinuation || (rest && kind == common::HeaderLineKind::kField)) {
      if (!collecting_subject_) write_(line);
      return;
    }
    if (kind == common::HeaderLineKind::kField) {
      FieldStart(line);
      return;
    }
    EndOfHeader();
    in_header_ = false;
    write_("\r\n");
    if (kind == common::HeaderLineKind::kEnd) return;
    if (line == ".\r\n") {
      // A dot line in the header's place: an empty body.
      write_(".\r\n");
      return;
    }
    // A line that is neither a field nor a continuation: the body begins
    // after the empty line put before it.
    Body(line);
  }

  // The first line of a field.
  void FieldStart(const std::string& line) {
    const std::string& name = header_.current_name();
    if (EqualNoCase(name, "received")) ++out_.received;
    if (EqualNoCase(name, "message-id")) has_message_id_ = true;
    if (EqualNoCase(name, "date")) has_date_ = true;
    if (EqualNoCase(name, "reply-to")) has_reply_to_ = true;
    if (EqualNoCase(name, "sender")) has_sender_ = true;
    if (EqualNoCase(name, "from")) has_from_ = true;
    if (EqualNoCase(name, "subject")) {
      common::ListNumber number;
      if (lists_.check_sender && lists_.check_sender(s_.sender, r_.address, &number, true) != 0) {
        // The field is collected, and written when it is complete.
        out_.subject_taken = true;
        out_.list_number = number.number;
        list_tag_ = number.tag;
        list_pattern_ = number.pattern;
        collecting_subject_ = true;
        return;
      }
    }
    write_(line);
  }

  // The fields the reader completed: the last Content-Type is kept, a
  // collected Subject is written.
  void TakeFields() {
    for (common::HeaderField field; header_.Next(field);) {
      if (field.Is("content-type")) content_type_ = field.value;
      if (collecting_subject_ && field.Is("subject")) {
        collecting_subject_ = false;
        WriteSubject(field);
      }
    }
  }

  // A list's Subject: each line decoded (the blanks between adjacent
  // encoded words dropped), the lines joined with a blank except between
  // two encoded words, then written with the list's tag.
  void WriteSubject(const common::HeaderField& field) {
    subject_.clear();
    decoded_subject_.clear();
    encoded_prefix_.clear();
    previous_ends_encoded_ = false;
    const std::vector<std::string_view> lines = field.Lines();
    for (std::size_t i = 0; i < lines.size(); ++i) CollectSubject(lines[i], i != 0);
    FinishSubject();
  }

  void CollectSubject(std::string_view raw, bool continuation) {
    std::string_view trimmed = raw;
    trimmed.remove_prefix(std::min(trimmed.size(), trimmed.find_first_not_of(" \t")));
    std::string decoded;
    std::string prefix;
    common::DecodeMimeHeader(decoded, 1024, JoinEncodedWords(trimmed), prefix);
    if (!prefix.empty()) encoded_prefix_ = prefix;
    const bool begins_encoded = trimmed.starts_with("=?") || (!trimmed.empty() && trimmed[0] == 0x1b);
    std::string decoded_piece;
    if (continuation && !(previous_ends_encoded_ && begins_encoded)) decoded_piece = " ";
    decoded_piece += decoded;
    previous_ends_encoded_ = trimmed.ends_with("?=");
    if (decoded_subject_.size() + decoded_piece.size() <= kMaxSubject) decoded_subject_ += decoded_piece;
    const std::string as_is = std::string(continuation ? raw : trimmed) + "\r\n";
    if (!list_pattern_.empty()) {
      if (subject_.size() + decoded_piece.size() <= kMaxSubject) subject_ += decoded_piece;
    } else if (subject_.size() + as_is.size() <= kMaxSubject) {
      subject_ += as_is;
    }
  }

  void FinishSubject() {
    std::string line = "Subject: ";
    std::string subject = subject_;
    common::WriteListSubject(line, list_pattern_, list_tag_, subject, encoded_prefix_);
    if (!line.ends_with("\r\n")) line += "\r\n";
    write_(line);
    out_.archive_subject = list_pattern_.empty() ? decoded_subject_ : subject;
  }

  void EndOfHeader() {
    // The top-level MIME boundary, for a list that strips attachments.
    const std::string type = LowerCopy(content_type_);
    signed_ = type.find("multipart/signed") != std::string::npos;
    if (r_.is_list && type.find("multipart/") != std::string::npos &&
        type.find("multipart/alternative") == std::string::npos) {
      boundary_ = common::ContentTypeBoundary(content_type_);
      out_.boundary_noted = !boundary_.empty();
    }
    if (!has_message_id_) {
      write_("Message-Id: <" + common::MessageName(s_.msg_number) + "@" + s_.local_name + ">\r\n");
    }
    if (!out_.subject_taken && lists_.check_sender) {
      common::ListNumber number;
      if (lists_.check_sender(s_.sender, r_.address, &number, true) != 0) {
        out_.subject_taken = true;
        out_.list_number = number.number;
        write_("Subject: " + number.tag + "\r\n");
        out_.archive_subject = number.tag;
      }
    }
    if (!has_date_) write_("Date: " + s_.date_text + "\r\n");
    if (r_.is_list && !has_from_) write_("From: " + s_.sender + "\r\n");
    if (!has_sender_) {
      write_(s_.kept_sender);
      write_(s_.kept_return_path);
    }
    if (!has_reply_to_) {
      if (r_.is_list && lists_.check_sender &&
          lists_.check_sender(s_.sender, r_.address, nullptr, false) != 0) {
        write_("Reply-To: " + r_.address + "\r\n");
      } else {
        write_(s_.kept_reply_to);
      }
    }
    if (!r_.is_list && !has_from_) write_("From: " + s_.sender + "\r\n");
    if (!has_from_) write_("To: undisclosed-recipients:;\r\n");
    if (r_.strip_attachments && out_.boundary_noted && !signed_) {
      mode_ = BodyMode::kBeforeFirst;
      out_.stripped = true;
      top_ = "--" + boundary_;
    }
  }

  void Body(const std::string& line) {
    if (mode_ == BodyMode::kCopy || mode_ == BodyMode::kAfterClose) {
      write_(line);
      return;
    }
    if (charset_.empty()) charset_ = CharsetIn(line);
    const std::string_view text = WithoutLineEnd(line);
    const bool opens = text == top_;
    const bool closes = text == top_ + "--";
    switch (mode_) {
      case BodyMode::kBeforeFirst:
        if (opens) {
          StartPart(line);
        } else {
          if (closes) mode_ = BodyMode::kAfterClose;
          write_(line);
        }
        return;
      case BodyMode::kPartHeader:
        PartHeader(line);
        return;
      case BodyMode::kKeptText:
      case BodyMode::kKeptOther:
        if (opens) {
          if (mode_ == BodyMode::kKeptText) InsertNotice();
          NextPart();
        } else {
          if (closes) mode_ = BodyMode::kAfterClose;
          write_(line);
        }
        return;
      case BodyMode::kKeptMulti:
        if (!part_.ended()) ReadPartHeader(line);
        write_(line);
        if (!inner_.empty() && text == "--" + inner_ + "--") {
          write_("\r\n");
          InsertNotice();
          mode_ = BodyMode::kSkip;
        }
        return;
      case BodyMode::kSkip:
        if (opens) {
          NextPart();
        } else if (closes) {
          mode_ = BodyMode::kAfterClose;
          write_(line);
        }
        return;
      case BodyMode::kCopy:
      case BodyMode::kAfterClose:
        return;
    }
  }

  // A top-level boundary line that opens a part.
  void NextPart() {
    if (kept_) {
      write_("\r\n");  // the part is dropped; an empty line takes its place
      mode_ = BodyMode::kSkip;
      return;
    }
    StartPart(top_ + "\r\n");
  }

  void StartPart(const std::string& boundary_line) {
    part_boundary_ = boundary_line;
    part_lines_.clear();
    part_.Reset();
    part_type_.reset();
    mode_ = BodyMode::kPartHeader;
  }

  // A line of the header of a kept multipart part, until its Content-Type
  // names the inner boundary.
  void ReadPartHeader(const std::string& line) {
    part_.Line(line);
    for (common::HeaderField field; part_.Next(field);) {
      if (field.Is("content-type") && inner_.empty()) {
        inner_ = common::ContentTypeBoundary(field.value);
      }
    }
  }

  // The part's header is read up to its Content-Type field, whole; the
  // part is then kept or dropped.
  void PartHeader(const std::string& line) {
    const common::HeaderLineKind kind = part_.Line(line);
    part_lines_.push_back({line, kind, LowerCopy(part_.current_name())});
    for (common::HeaderField field; part_.Next(field);) {
      if (field.Is("content-type") && !part_type_) part_type_ = field;
    }
    const bool ended = kind == common::HeaderLineKind::kEnd || kind == common::HeaderLineKind::kNotField;
    if (!part_type_ && !ended) return;
    const std::string type = part_type_ ? LowerCopy(part_type_->value) : std::string("text/plain");
    const bool text = type.find("text/") != std::string::npos;
    const bool multi = type.find("multipart/related") != std::string::npos ||
                       type.find("multipart/alternative") != std::string::npos;
    if (!text && !multi) {
      // Dropped before the kept part: its boundary line and an empty line.
      write_(part_boundary_);
      write_("\r\n");
      mode_ = BodyMode::kSkip;
      return;
    }
    kept_ = true;
    write_(part_boundary_);
    // Of the lines before the Content-Type field only its transfer
    // encoding is written; then the field and what follows it.
    bool reached = !part_type_;
    for (const PartLine& before : part_lines_) {
      reached = reached || (before.kind == common::HeaderLineKind::kField && before.field == "content-type");
      if (reached || before.field == "content-transfer-encoding") write_(before.text);
    }
    part_lines_.clear();
    if (multi) {
      inner_ = common::ContentTypeBoundary(part_type_->value);
      mode_ = BodyMode::kKeptMulti;
      if (ended) part_.Finish();
    } else if (type.find("text/plain") != std::string::npos || type.find("text/html") != std::string::npos) {
      mode_ = BodyMode::kKeptText;
    } else {
      mode_ = BodyMode::kKeptOther;
    }
  }

  // The part that tells where the list keeps the original with its
  // attachments.
  void InsertNotice() {
    if (!lists_.save_info) return;
    const ListAccess::SaveInfo info = lists_.save_info(r_.address);
    out_.list_save_orign = info.orign;
    if (!info.orign) return;
    write_(top_ + "\r\n");
    std::string content;
    bool found = false;
    if (!charset_.empty()) {
      std::string decoded;
      const unsigned code_page = common::CharsetToCodePage(charset_, decoded);
      char name[32];
      std::snprintf(name, sizeof name, "message%05u.txt", code_page);
      found = platform::ReadFile(info.folder + name, content);
    }
    if (!found) found = platform::ReadFile(info.folder + "message.txt", content);
    if (found) {
      write_(content);
    } else {
      write_(
          "Conten-Type: text/plain; charset=\"utf-8\"\r\n"
          "Content-Transfer-Encoding: 8bit\r\n"
          "Content-ID: <url.txt>\r\n"
          "Content-Disposition: inline;\r\n"
          "\tfilename=\"=?utf-8?B?5re75LuY44OV44Kh44Kk44Or44Gu44OA44Km44Oz44Ot44O844OJ5YWI44Gv?=\r\n"
          "\t=?utf-8?B?44GT44Gu44OV44Kh44Kk44Or44Gr6KiY6LyJ44GV44KM44Gm44GE44G+44GZ44CCLnR4dA==?=\"\r\n"
          "\r\n");
    }
    write_("\r\n" + info.url + common::MessageName(s_.msg_number) + ".EML\r\n\r\n");
  }

  const CopySettings& s_;
  const CopyRecipient& r_;
  const ListAccess& lists_;
  CopyOutcome& out_;
  const Writer& write_;

  common::HeaderReader header_;
  bool in_header_ = true;
  bool has_message_id_ = false;
  bool has_date_ = false;
  bool has_from_ = false;
  bool has_reply_to_ = false;
  bool has_sender_ = false;
  std::string content_type_;
  bool signed_ = false;

  bool collecting_subject_ = false;
  std::string subject_;
  std::string decoded_subject_;
  std::string encoded_prefix_;
  bool previous_ends_encoded_ = false;
  std::string list_tag_;
  std::string list_pattern_;

  BodyMode mode_ = BodyMode::kCopy;
  std::string boundary_;
  std::string top_;
  std::string inner_;
  std::string part_boundary_;
  // The header of a part being judged, or of a kept multipart part; only
  // an empty line ends it.
  common::HeaderReader part_{common::HeaderLimits{0, 65536, false}};
  std::optional<common::HeaderField> part_type_;  // its Content-Type
  std::vector<PartLine> part_lines_;
  bool kept_ = false;
  std::string charset_;
};

using File = platform::UniqueFile;

}  // namespace

ListAccess RegistryListAccess() {
  ListAccess lists;
  lists.check_sender = [](std::string_view sender, std::string_view list, common::ListNumber* out,
                          bool take) { return common::CheckListSender(sender, list, out, take); };
  lists.save_info = [](std::string_view list) {
    ListAccess::SaveInfo info;
    const std::string key = common::ListKeyOf(list);
    if (key.empty()) return info;
    info.folder = common::GetRegString(key, "ListSaveFolder", "");
    info.url = common::GetRegString(key, "ListSaveURL", "");
    info.orign = common::GetRegDword(key, "ListSaveOrign", 0) != 0;
    return info;
  };
  return lists;
}

bool CopyMessageForRecipient(const std::filesystem::path& in, const std::filesystem::path& out,
                             const CopySettings& settings, const CopyRecipient& recipient,
                             const ListAccess& lists, CopyOutcome& outcome) {
  File source(std::fopen(in.c_str(), "rb"));
  if (!source) return false;
  File target(std::fopen(out.c_str(), "wb"));
  if (!target) return false;
  bool ok = true;
  const Writer write = [&](std::string_view text) {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), target.get()) != text.size()) {
      ok = false;
    }
  };
  const PieceReader read = [&](std::string& piece) {
    piece.clear();
    int c;
    while (piece.size() < kPiece && (c = getc_unlocked(source.get())) != EOF) {
      piece.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    return !piece.empty();
  };
  CopyEngine engine(settings, recipient, lists, outcome, write);
  engine.Run(read);
  if (std::ferror(source.get()) != 0) ok = false;
  if (std::fflush(target.get()) != 0) ok = false;
  if (std::fclose(target.release()) != 0) ok = false;
  return ok;
}

bool CopyMessageForRecipient(int in, int out, const CopySettings& settings, const CopyRecipient& recipient,
                             const ListAccess& lists, CopyOutcome& outcome) {
  constexpr std::size_t kBlock = std::size_t{64} * 1024;
  bool ok = true;
  std::string pending;  // written out in blocks
  const Writer write = [&](std::string_view text) {
    pending.append(text);
    if (pending.size() >= kBlock) {
      if (ok && !platform::WriteAll(out, pending)) ok = false;
      pending.clear();
    }
  };
  platform::FdPieceReader source(in);
  const PieceReader read = [&](std::string& piece) { return source.Next(kPiece, piece); };
  CopyEngine engine(settings, recipient, lists, outcome, write);
  engine.Run(read);
  if (source.failed()) ok = false;
  if (ok && !pending.empty() && !platform::WriteAll(out, pending)) ok = false;
  return ok;
}

std::string CopyMessageText(std::string_view in, const CopySettings& settings, const CopyRecipient& recipient,
                            const ListAccess& lists, CopyOutcome& outcome) {
  std::string result;
  const Writer write = [&](std::string_view text) { result.append(text); };
  std::size_t pos = 0;
  const PieceReader read = [&](std::string& piece) {
    if (pos >= in.size()) return false;
    std::size_t end = in.find('\n', pos);
    end = end == std::string_view::npos ? in.size() : end + 1;
    end = std::min(end, pos + kPiece);
    piece.assign(in.substr(pos, end - pos));
    pos = end;
    return true;
  };
  CopyEngine engine(settings, recipient, lists, outcome, write);
  engine.Run(read);
  return result;
}

}  // namespace orvel::receiver
