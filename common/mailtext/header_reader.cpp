#include "common/mailtext/header_reader.h"

#include <algorithm>
#include <cstdio>

#include "platform/files/unique_fd.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {

namespace {

// A line whose kind is still unknown is held up to this many octets; a
// longer one without a colon is no field.
constexpr std::size_t kMaxHead = 65536;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The text of a line without its line end (LF, CR LF, or a lone CR that
// ends a text).
std::string_view LineText(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Whether the kind of a line can be told from its first octets.
bool KindKnown(std::string_view head) {
  return !head.empty() && (IsBlank(head[0]) || head.find(':') != std::string_view::npos);
}

}  // namespace

bool HeaderField::Is(std::string_view wanted) const { return platform::EqualNoCase(name, wanted); }

std::vector<std::string_view> HeaderField::Lines() const {
  std::vector<std::string_view> lines;
  const std::string_view text(value);
  std::size_t begin = 0;
  for (const std::size_t fold : folds) {
    lines.push_back(text.substr(begin, fold - begin));
    begin = fold;
  }
  lines.push_back(text.substr(begin));
  return lines;
}

std::string HeaderField::Joined() const {
  std::string out;
  bool first = true;
  for (std::string_view line : Lines()) {
    if (!first) {
      while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    }
    out.append(line);
    first = false;
  }
  return out;
}

HeaderReader::HeaderReader(HeaderLimits limits) : limits_(limits) {}

void HeaderReader::Reset() {
  done_.clear();
  current_ = HeaderField{};
  open_ = false;
  ended_ = false;
  empty_line_ = false;
  taken_ = 0;
  line_kind_ = HeaderLineKind::kEnd;
  line_taken_ = 0;
  in_line_ = false;
  pending_cr_ = false;
  head_.clear();
}

HeaderLineKind HeaderReader::KindOf(std::string_view line) {
  const std::string_view text = LineText(line);
  if (text.empty()) return HeaderLineKind::kEnd;
  if (IsBlank(text[0])) return HeaderLineKind::kContinuation;
  if (text.find(':') != std::string_view::npos) return HeaderLineKind::kField;
  return HeaderLineKind::kNotField;
}

void HeaderReader::Complete() {
  if (!open_) return;
  done_.push_back(std::move(current_));
  current_ = HeaderField{};
  open_ = false;
  pending_cr_ = false;
}

void HeaderReader::AddValue(std::string_view text) {
  if (text.empty()) return;
  if (skip_blanks_) {
    // The blanks after the colon are no part of the value.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return;
    text.remove_prefix(first);
    skip_blanks_ = false;
  }
  const std::size_t room = limits_.max_field - std::min(limits_.max_field, current_.value.size());
  if (text.size() > room) current_.cut = true;
  current_.value.append(text.substr(0, std::min(room, text.size())));
}

void HeaderReader::AddPiece(std::string_view piece, std::size_t value_from) {
  // Octets of the line past max_line are passed over.
  std::size_t keep = piece.size();
  if (limits_.max_line != 0) {
    keep = line_taken_ >= limits_.max_line ? 0 : std::min(keep, limits_.max_line - line_taken_);
  }
  line_taken_ += piece.size();
  const std::string_view kept = piece.substr(0, keep);
  // Octets passed over cut the field; line end octets do not.
  if (piece.find_first_not_of("\r\n", keep) != std::string_view::npos) current_.cut = true;

  const std::size_t raw_room = limits_.max_field - std::min(limits_.max_field, current_.raw.size());
  if (kept.size() > raw_room) current_.cut = true;
  current_.raw.append(kept.substr(0, std::min(raw_room, kept.size())));

  if (value_from >= kept.size()) return;
  std::string_view text = kept.substr(value_from);
  bool pending = false;
  if (text.back() == '\n') {
    text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);  // the line end's CR
  } else if (text.back() == '\r') {
    // A CR is the line end's when an LF follows it.
    if (keep < piece.size()) {
      if (piece[keep] == '\n') text.remove_suffix(1);
    } else {
      text.remove_suffix(1);  // whether it ends the line, the next piece tells
      pending = true;
    }
  }
  AddValue(text);
  pending_cr_ = pending;
}

HeaderLineKind HeaderReader::Line(std::string_view line, bool rest) {
  if (ended_) return HeaderLineKind::kAfterEnd;
  if (rest && in_line_) {
    taken_ += line.size();
    if (line.empty()) return line_kind_;
    if (pending_cr_) {
      // The CR that ended the last piece: the line's end, or text.
      pending_cr_ = false;
      if (line.front() != '\n') AddValue("\r");
    }
    if (open_ && (line_kind_ == HeaderLineKind::kField || line_kind_ == HeaderLineKind::kContinuation)) {
      AddPiece(line, 0);
    }
    in_line_ = line.back() != '\n';
    return line_kind_;
  }
  // A new line: a CR left at the end of the last one ended a text.
  pending_cr_ = false;
  const HeaderLineKind kind = KindOf(line);
  switch (kind) {
    case HeaderLineKind::kEnd:
      Complete();
      ended_ = true;
      empty_line_ = true;
      in_line_ = false;
      taken_ += line.size();
      return kind;
    case HeaderLineKind::kNotField:
      Complete();
      if (limits_.not_field_ends) {
        // The line is the body's first.
        ended_ = true;
        in_line_ = false;
        return kind;
      }
      break;
    case HeaderLineKind::kContinuation:
      if (open_) current_.folds.push_back(current_.value.size());
      skip_blanks_ = false;
      break;
    case HeaderLineKind::kField: {
      Complete();
      const std::string_view text = LineText(line);
      std::string_view name = text.substr(0, text.find(':'));
      while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
      current_.name.assign(name.substr(0, kMaxHead));
      current_.offset = taken_;
      open_ = true;
      skip_blanks_ = true;
      break;
    }
    case HeaderLineKind::kAfterEnd:
      break;
  }
  line_kind_ = kind;
  line_taken_ = 0;
  taken_ += line.size();
  if (open_ && kind == HeaderLineKind::kField) {
    AddPiece(line, line.find(':') + 1);
  } else if (open_ && kind == HeaderLineKind::kContinuation) {
    AddPiece(line, 0);
  }
  in_line_ = line.empty() || line.back() != '\n';
  return kind;
}

std::size_t HeaderReader::Feed(std::string_view text) { return Feed(text, nullptr); }

std::size_t HeaderReader::Feed(std::string_view text, const LineSink& sink) {
  std::size_t pos = 0;
  // Where the line being read began in `text` (0 when it began before).
  std::size_t line_begin = 0;
  while (pos < text.size() && !ended_) {
    const std::size_t newline = text.find('\n', pos);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    const std::string_view piece = text.substr(pos, end - pos);
    if (in_line_ && head_.empty()) {
      // More of a line whose kind is known.
      const HeaderLineKind kind = Line(piece, true);
      if (sink) sink(kind, piece);
      pos = end;
      continue;
    }
    if (head_.empty()) line_begin = pos;
    head_.append(piece);
    pos = end;
    if (newline == std::string_view::npos && !KindKnown(head_) && head_.size() < kMaxHead) continue;
    const std::string head = std::move(head_);
    head_.clear();
    const HeaderLineKind kind = Line(head, false);
    if (ended_ && kind == HeaderLineKind::kNotField) return line_begin;
    if (sink) sink(kind, head);
  }
  return pos;
}

void HeaderReader::Finish(const LineSink& sink) {
  if (!head_.empty() && !ended_) {
    const std::string head = std::move(head_);
    head_.clear();
    const HeaderLineKind kind = Line(head, false);
    if (sink && !(ended_ && kind == HeaderLineKind::kNotField)) sink(kind, head);
  }
  Complete();
  ended_ = true;
}

bool HeaderReader::Next(HeaderField& field) {
  if (done_.empty()) return false;
  field = std::move(done_.front());
  done_.pop_front();
  return true;
}

std::deque<HeaderField> ReadHeaderFields(std::string_view header, HeaderLimits limits) {
  HeaderReader reader(limits);
  reader.Feed(header);
  reader.Finish();
  std::deque<HeaderField> fields;
  for (HeaderField field; reader.Next(field);) fields.push_back(std::move(field));
  return fields;
}

bool ReadFileHeader(const std::filesystem::path& file, HeaderReader& reader,
                    const std::function<bool(const HeaderField&)>& take) {
  platform::UniqueFile in(std::fopen(file.c_str(), "rb"));
  if (!in) return false;
  std::string block(8192, '\0');
  HeaderField field;
  while (!reader.ended()) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), in.get());
    if (got == 0) {
      if (std::ferror(in.get()) != 0) return false;
      reader.Finish();
    } else {
      reader.Feed(std::string_view(block.data(), got));
    }
    while (reader.Next(field)) {
      if (!take(field)) return true;
    }
  }
  return true;
}

}  // namespace orvel::common
