/*
 * Finds the entities of a MIME message in one pass, parses header values, and maps IMAP part
 * numbers to ranges. MimeWalker's Feed cuts the text into lines, and EndLine offers each to
 * BoundaryLine first and then, while a header is open, to HeaderLine. The end of a header settles
 * the entity's type, which gives it a boundary to watch for or opens the message inside it. open_
 * and boundaries_ form one stack, pushed by OpenEntity and popped by CloseFrom. Finish comes last:
 * it closes what is still open and hands over the tree that SectionRange reads.
 */
#include "common/mime_parts.h"

#include <algorithm>

#include "platform/text/ascii_case.h"

namespace orvel::common {

namespace {

// RFC 2046 allows 70 characters; a longer one is no boundary of ours.
constexpr std::size_t kMaxBoundary = 200;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// Skips blanks and comments (nested parentheses, "\" quoting).
void SkipSpace(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    if (IsBlank(text[pos])) {
      ++pos;
    } else if (text[pos] == '(') {
      int depth = 0;
      while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '\\' && pos < text.size()) {
          ++pos;
        } else if (c == '(') {
          ++depth;
        } else if (c == ')' && --depth == 0) {
          break;
        }
      }
    } else {
      return;
    }
  }
}

std::string Token(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size() && IsTokenChar(text[pos])) ++pos;
  return std::string(text.substr(start, pos - start));
}

// A token or a quoted string.
std::string Value(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || text[pos] != '"') return Token(text, pos);
  std::string value;
  for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
    // A backslash makes the next character literal, so an escaped quote becomes part of the value
    // and does not end it.
    if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
    if (text[pos] != '\r' && text[pos] != '\n') value += text[pos];
  }
  if (pos < text.size()) ++pos;  // the closing quote
  return value;
}
}  // namespace

std::string ContentType::Parameter(std::string_view name) const {
  for (const auto& [key, value] : parameters) {
    if (platform::EqualNoCase(key, name)) return value;
  }
  return {};
}

ContentType ParseContentType(std::string_view value) {
  ContentType result;
  std::size_t pos = 0;
  SkipSpace(value, pos);
  std::string type = Token(value, pos);
  SkipSpace(value, pos);
  if (type.empty() || pos >= value.size() || value[pos] != '/') return result;
  ++pos;
  SkipSpace(value, pos);
  std::string subtype = Token(value, pos);
  if (subtype.empty()) return result;
  // Type and subtype are stored only once both have been read, so "text" or "text/" leaves both
  // empty and a caller can test type alone.
  result.type = platform::LowerCopy(type);
  result.subtype = platform::LowerCopy(subtype);
  result.parameters = ParseMimeParameters(value.substr(pos));
  return result;
}

std::vector<std::pair<std::string, std::string>> ParseMimeParameters(std::string_view value) {
  std::vector<std::pair<std::string, std::string>> parameters;
  // Each parameter follows a ";"; anything unreadable up to the next ";"
  // is passed over.
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t semicolon = value.find(';', pos);
    if (semicolon == std::string_view::npos) break;
    pos = semicolon + 1;
    SkipSpace(value, pos);
    std::string name = Token(value, pos);
    SkipSpace(value, pos);
    if (name.empty() || pos >= value.size() || value[pos] != '=') continue;
    ++pos;
    SkipSpace(value, pos);
    // Value moves pos past the closing quote, so a ";" inside a quoted value is not taken as the
    // start of the next parameter.
    parameters.emplace_back(platform::LowerCopy(name), Value(value, pos));
  }
  return parameters;
}

ContentDisposition ParseContentDisposition(std::string_view value) {
  ContentDisposition result;
  std::size_t pos = 0;
  SkipSpace(value, pos);
  result.type = platform::LowerCopy(Token(value, pos));
  if (!result.type.empty()) result.parameters = ParseMimeParameters(value.substr(pos));
  return result;
}

std::vector<std::pair<std::string, std::string>> HeaderFields(std::string_view header,
                                                              std::size_t max_fields) {
  std::vector<std::pair<std::string, std::string>> fields;
  bool open = false;  // the last line began a field that may continue
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t end = header.find('\n', pos);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = header.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the end of the header
    if (line[0] == ' ' || line[0] == '\t') {
      if (open) fields.back().second.append(line);
      continue;
    }
    // Cleared first, so that the continuation lines of a dropped field (no colon, or past
    // max_fields) are dropped too and not joined to the field before it.
    open = false;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || fields.size() >= max_fields) continue;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    fields.emplace_back(platform::LowerCopy(name), std::string(line.substr(colon + 1)));
    open = true;
  }
  return fields;
}

MimeWalker::MimeWalker(MimeLimits limits) : limits_(limits) {
  MimeEntity message;
  message.is_message = true;
  tree_.entities.push_back(std::move(message));
  open_.push_back(0);
  boundaries_.emplace_back();
}

void MimeWalker::Feed(std::string_view text) {
  const std::size_t cap = limits_.max_field + kMaxBoundary;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::size_t take = newline == std::string_view::npos ? text.size() : newline + 1;
    // Bytes beyond the cap are not kept but still count in offset_, so offsets stay exact for a
    // line of any length.
    if (line_.size() < cap) {
      line_.append(text.substr(0, std::min(take, cap - line_.size())));
    }
    if (line_.size() >= cap) line_long_ = true;
    // The byte before a line's LF tells CR LF from LF, also across pieces.
    const bool ends = newline != std::string_view::npos;
    // When this piece holds only the LF, the CR may have come with the piece before: after "a\r"
    // and then "\n", previous_byte_ supplies the CR and the line end counts 2.
    const char before_lf = take >= 2 ? text[take - 2] : previous_byte_;
    previous_byte_ = text[take - 1];
    offset_ += take;
    text.remove_prefix(take);
    if (ends) EndLine(before_lf == '\r' ? 2 : 1);
  }
}

// Handles one whole line. offset_ is already past its line end, so it is where the next line, and
// an entity opened by this line, begins. line_end is 0 for a last line without LF.
void MimeWalker::EndLine(std::size_t line_end) {
  std::string_view content(line_);
  if (!line_long_ && line_end != 0) content.remove_suffix(std::min(line_end, content.size()));
  // Boundaries are tested even inside a header, so a part that lacks the empty line still ends at
  // the next boundary of an open entity.
  if (!BoundaryLine(content) && in_header_) HeaderLine(content);
  previous_end_ = line_end;
  line_begin_ = offset_;
  line_.clear();
  line_long_ = false;
}

bool MimeWalker::BoundaryLine(std::string_view content) {
  if (line_long_ || content.size() < 3 || content[0] != '-' || content[1] != '-') return false;
  const std::string_view text = content.substr(2);
  // Runs from the innermost entity outwards: a line with an outer boundary ends everything inside
  // that entity, even an inner multipart that was never closed.
  for (std::size_t depth = open_.size(); depth-- > 0;) {
    const std::string& boundary = boundaries_[depth];
    if (boundary.empty() || !text.starts_with(boundary)) continue;
    std::string_view rest = text.substr(boundary.size());
    const bool close = rest.starts_with("--");
    if (close) rest.remove_prefix(2);
    // For the line "--abc" a boundary "ab" leaves "c" over, so it does not match, and the entities
    // further out are still tried.
    if (rest.find_first_not_of(" \t") != std::string_view::npos) continue;
    // The line end before a boundary line belongs to the boundary.
    const std::uint64_t before = line_begin_ >= previous_end_ ? line_begin_ - previous_end_ : 0;
    // For "text", CR LF, "--b" the boundary line begins at 6 and the part ends at 6 - 2 = 4. The
    // entity at depth itself stays open for its next part.
    CloseFrom(depth + 1, before);
    in_header_ = false;
    if (close) {
      boundaries_[depth].clear();  // what follows is the epilogue
    } else if (OpenEntity(open_[depth], offset_, false)) {
      in_header_ = true;
    }
    return true;
  }
  return false;
}

void MimeWalker::HeaderLine(std::string_view content) {
  if (content.empty()) {
    EndHeader();
    return;
  }
  if (content[0] == ' ' || content[0] == '\t') {
    if (in_content_type_ && content_type_.size() < limits_.max_field) {
      content_type_ += ' ';
      content_type_.append(content.substr(0, limits_.max_field - content_type_.size()));
    }
    return;
  }
  in_content_type_ = false;
  const std::size_t colon = content.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = content.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  if (!platform::EqualNoCase(name, "content-type")) return;
  in_content_type_ = true;
  // This replaces an earlier value, so of two Content-Type fields in one header the last one
  // counts.
  content_type_.assign(content.substr(colon + 1, limits_.max_field));
}

void MimeWalker::TakeContentType(MimeEntity& entity) {
  entity.content_type = ParseContentType(content_type_);
  if (entity.content_type.type.empty()) {
    const MimeEntity& parent = tree_.entities[entity.parent];
    const bool digest =
        !entity.is_message && &parent != &entity && parent.content_type.Is("multipart", "digest");
    entity.content_type.type = digest ? "message" : "text";
    entity.content_type.subtype = digest ? "rfc822" : "plain";
  }
  // The buffer is shared by all entities; if it were kept, a following part without a Content-Type
  // would take over this one's type.
  content_type_.clear();
  in_content_type_ = false;
}

void MimeWalker::EndHeader() {
  const std::size_t index = open_.back();
  tree_.entities[index].body_begin = offset_;
  TakeContentType(tree_.entities[index]);
  in_header_ = false;
  // OpenEntity may move the vector's elements, so this reference must not be used after that call.
  const MimeEntity& entity = tree_.entities[index];
  // At the depth limit no boundary is set and no inner message is opened, so the content stays
  // plain body of this entity.
  if (open_.size() >= limits_.max_depth) return;
  if (entity.multipart()) {
    const std::string boundary = entity.content_type.Parameter("boundary");
    if (!boundary.empty() && boundary.size() <= kMaxBoundary) boundaries_.back() = boundary;
  } else if (entity.encapsulated() && OpenEntity(index, offset_, true)) {
    in_header_ = true;
  }
}

// On false nothing is pushed, so the body around it goes on; on true the caller sets in_header_,
// as a new entity starts with its header.
bool MimeWalker::OpenEntity(std::size_t parent, std::uint64_t begin, bool message) {
  if (tree_.entities.size() >= limits_.max_entities) {
    tree_.truncated = true;
    return false;
  }
  MimeEntity entity;
  entity.header_begin = entity.body_begin = entity.end = begin;
  entity.is_message = message;
  entity.parent = parent;
  const std::size_t index = tree_.entities.size();
  tree_.entities.push_back(std::move(entity));
  tree_.entities[parent].children.push_back(index);
  open_.push_back(index);
  boundaries_.emplace_back();
  return true;
}

void MimeWalker::CloseFrom(std::size_t depth, std::uint64_t end) {
  while (open_.size() > depth) {
    MimeEntity& entity = tree_.entities[open_.back()];
    if (in_header_) {
      // A part whose header never ended is all header.
      TakeContentType(entity);
      entity.body_begin = std::max(end, entity.header_begin);
      in_header_ = false;
    }
    // With an empty body the boundary line directly follows the header: if body_begin is 20 and
    // the line end before it is CR LF, end arrives as 18 and is raised to 20, so no range runs
    // backwards.
    entity.end = std::max(end, entity.body_begin);
    open_.pop_back();
    boundaries_.pop_back();
  }
}

MimeTree MimeWalker::Finish() {
  // A last line without LF is still waiting in line_; it may be a boundary, so it is handled
  // before everything is closed.
  if (!line_.empty()) EndLine(0);
  CloseFrom(0, offset_);
  MimeTree tree = std::move(tree_);
  // No entity is open any more, so text fed after this records nothing; a walker serves one
  // message.
  tree_ = {};
  return tree;
}

MimeTree WalkMime(std::string_view text, MimeLimits limits) {
  MimeWalker walker(limits);
  walker.Feed(text);
  return walker.Finish();
}

// Follows the numbers down from entity 0, then picks the range. For path 2.3, where part 2 is a
// message/rfc822 holding a multipart, the steps are children[1] of the whole message, then its
// inner message, then children[2] of that. begin and end are written only when the result is true.
bool SectionRange(const MimeTree& tree, const std::vector<std::uint32_t>& path, SectionText what,
                  std::uint64_t& begin, std::uint64_t& end) {
  if (tree.entities.empty()) return false;
  std::size_t current = 0;
  for (const std::uint32_t number : path) {
    if (number == 0) return false;
    const MimeEntity* entity = &tree.entities[current];
    // A message/rfc822 part's numbers count inside its message.
    if (entity->encapsulated() && !entity->children.empty()) {
      current = entity->children[0];
      entity = &tree.entities[current];
    }
    if (entity->multipart() && !entity->children.empty()) {
      if (number > entity->children.size()) return false;
      current = entity->children[number - 1];
    } else if (number != 1) {
      return false;  // a single part has only its part 1: itself
    }
  }
  const MimeEntity& part = tree.entities[current];
  // The message that kHeader and kText refer to: the whole one for an empty path, the inner one
  // for a message/rfc822 part, and null for other parts, where both fail.
  const MimeEntity* message = nullptr;
  if (path.empty()) {
    message = &part;
  } else if (part.encapsulated() && !part.children.empty()) {
    message = &tree.entities[part.children[0]];
  }
  switch (what) {
    case SectionText::kAll:
      if (!path.empty()) return false;
      begin = part.header_begin;
      end = part.end;
      return true;
    // For a message/rfc822 part this covers the inner message with its header, while kText starts
    // after that header.
    case SectionText::kBody:
      begin = part.body_begin;
      end = part.end;
      return true;
    case SectionText::kMime:
      if (path.empty() || part.is_message) return false;
      begin = part.header_begin;
      end = part.body_begin;
      return true;
    case SectionText::kHeader:
      if (message == nullptr) return false;
      begin = message->header_begin;
      end = message->body_begin;
      return true;
    case SectionText::kText:
      if (message == nullptr) return false;
      begin = message->body_begin;
      end = message->end;
      return true;
  }
  return false;
}

}  // namespace orvel::common
