#include "receiver/message_copy.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "common/charset_table.h"
#include "common/list_subject.h"
#include "common/mailing_list.h"
#include "common/mime_header.h"
#include "common/settings_access.h"
#include "common/spool_names.h"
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

using platform::LowerCopy;
using platform::StartsWithNoCase;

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

// The value of a parameter ("boundary=", "charset=") in a header text.
std::string ParameterValue(std::string_view text, std::string_view name) {
  const std::string lower = LowerCopy(text);
  const std::size_t at = lower.find(name);
  if (at == std::string::npos) return {};
  std::string_view rest = text.substr(at + name.size());
  if (!rest.empty() && rest[0] == '"') {
    rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find('"')));
  }
  return std::string(rest.substr(0, rest.find_first_of("; \t\r\n")));
}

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
    while (read(piece)) {
      const std::string line = Normalise(std::move(piece));
      piece.clear();
      if (in_header_) {
        Header(line);
      } else {
        Body(line);
      }
    }
    if (in_header_) {
      // A text that ended inside its header.
      FinishSubject();
      EndOfHeader();
    }
  }

 private:
  void Header(const std::string& line) {
    const bool continuation = line[0] == ' ' || line[0] == '\t';
    const bool blank = line == "\r\n";
    const bool dot = line == ".\r\n";
    const bool field = !continuation && !blank && !dot && line.find(':') != std::string::npos;
    if (continuation) {
      if (collecting_subject_) {
        CollectSubject(line, true);
        return;
      }
      if (in_content_type_) content_type_ += line;
      write_(line);
      return;
    }
    FinishSubject();
    in_content_type_ = false;
    if (field) {
      // The field name with its colon, compared without regard to case.
      const std::string lower = LowerCopy(std::string_view(line).substr(0, line.find(':') + 1));
      if (lower == "received:") ++out_.received;
      if (lower == "message-id:") has_message_id_ = true;
      if (lower == "date:") has_date_ = true;
      if (lower == "reply-to:") has_reply_to_ = true;
      if (lower == "sender:") has_sender_ = true;
      if (lower == "from:") has_from_ = true;
      if (lower == "content-type:") {
        in_content_type_ = true;
        content_type_ = line;
      }
      if (lower == "subject:") {
        common::ListNumber number;
        if (lists_.check_sender && lists_.check_sender(s_.sender, r_.address, &number, true) != 0) {
          out_.subject_taken = true;
          out_.list_number = number.number;
          list_tag_ = number.tag;
          list_pattern_ = number.pattern;
          collecting_subject_ = true;
          subject_.clear();
          decoded_subject_.clear();
          encoded_prefix_.clear();
          previous_ends_encoded_ = false;
          std::string_view value = WithoutLineEnd(line).substr(lower.size());
          value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
          CollectSubject(std::string(value), false);
          return;
        }
      }
      write_(line);
      return;
    }
    EndOfHeader();
    in_header_ = false;
    if (blank) {
      write_("\r\n");
      return;
    }
    write_("\r\n");
    if (dot) {
      write_(".\r\n");
      return;
    }
    Body(line);
  }

  void CollectSubject(const std::string& text, bool continuation) {
    const std::string_view raw = WithoutLineEnd(text);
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
    if (!collecting_subject_) return;
    collecting_subject_ = false;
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
      boundary_ = ParameterValue(content_type_, "boundary=");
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
    if (charset_.empty()) charset_ = ParameterValue(line, "charset=");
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
        if (inner_.empty()) inner_ = ParameterValue(line, "boundary=");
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
    mode_ = BodyMode::kPartHeader;
  }

  void PartHeader(const std::string& line) {
    const bool content_type = StartsWithNoCase(line, "content-type:");
    const bool end = line == "\r\n";
    if (!content_type && !end) {
      part_lines_.push_back(line);
      return;
    }
    const std::string type = content_type ? LowerCopy(line) : std::string("text/plain");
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
    for (const std::string& before : part_lines_) {
      if (!content_type || StartsWithNoCase(before, "content-transfer-encoding:")) write_(before);
    }
    write_(line);
    if (multi) {
      inner_ = ParameterValue(line, "boundary=");
      mode_ = BodyMode::kKeptMulti;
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

  bool in_header_ = true;
  bool has_message_id_ = false;
  bool has_date_ = false;
  bool has_from_ = false;
  bool has_reply_to_ = false;
  bool has_sender_ = false;
  bool in_content_type_ = false;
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
  std::vector<std::string> part_lines_;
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
