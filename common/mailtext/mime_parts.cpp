/*
 * Builds a tree of the parts of a MIME message from text fed in pieces, storing byte offsets and
 * chosen header fields but not the bodies. Feed cuts the text into lines; EndLine tests a line for
 * a boundary first and otherwise hands it to the header reader while a header is open. The
 * entities being read form a stack, from the message down to the innermost part, which boundary
 * lines and Finish unwind. SectionRange later turns a path of part numbers into a byte range of
 * the same text.
 */
#include "common/mailtext/mime_parts.h"

#include <algorithm>
#include <utility>

#include "platform/text/ascii_case.h"

namespace orvel::common {

namespace {

// RFC 2046 allows 70 characters; a longer one is no boundary of ours.
constexpr std::size_t kMaxBoundary = 200;

}  // namespace

// Names are stored in lower case and compared exactly, so the caller must pass lower case. The
// pointer goes stale when fields changes.
const std::string* MimeEntity::Field(std::string_view lower_name) const {
  for (const auto& [name, value] : fields) {
    if (name == lower_name) return &value;
  }
  return nullptr;
}

// Entity 0 is the message itself. Two pairs of lists must grow and shrink together: open_ with
// boundaries_, and the tree's entities with body_lf_. As header_ is built from limits_, limits_
// has to be declared before it in the class.
MimeWalker::MimeWalker(MimeLimits limits)
    : limits_(std::move(limits)), header_(HeaderLimits{0, limits_.max_field, false}) {
  MimeEntity message;
  message.is_message = true;
  tree_.entities.push_back(std::move(message));
  body_lf_.push_back(0);
  open_.push_back(0);
  boundaries_.emplace_back();
}

void MimeWalker::Feed(std::string_view text) {
  // Only this much of a line is stored, however long it is; the bytes beyond it still count in
  // offset_. A line that reaches the cap is marked long and is not tested as a boundary.
  const std::size_t cap = limits_.max_field + kMaxBoundary;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::size_t take = newline == std::string_view::npos ? text.size() : newline + 1;
    if (line_.size() < cap) {
      line_.append(text.substr(0, std::min(take, cap - line_.size())));
    }
    if (line_.size() >= cap) line_long_ = true;
    // The byte before a line's LF tells CR LF from LF, also across pieces.
    const bool ends = newline != std::string_view::npos;
    // When a piece starts with the LF, the byte before it came with the last piece: "abc\r"
    // followed by "\ndef" still ends a line with two bytes.
    const char before_lf = take >= 2 ? text[take - 2] : previous_byte_;
    previous_byte_ = text[take - 1];
    // Moved before EndLine runs, which takes offset_ as the start of the next line.
    offset_ += take;
    text.remove_prefix(take);
    if (ends) EndLine(before_lf == '\r' ? 2 : 1);
  }
}

void MimeWalker::EndLine(std::size_t line_end) {
  std::string_view content(line_);
  // A long line may have lost its end at the cap, so nothing is cut from it.
  if (!line_long_ && line_end != 0) content.remove_suffix(std::min(line_end, content.size()));
  // The boundary test comes first, so that a boundary line also ends a part whose header has no
  // empty line after it. It needs the end, emptiness and LF count of the line before, which is why
  // these are updated only afterwards.
  if (!BoundaryLine(content) && in_header_) HeaderLine();
  previous_end_ = line_end;
  previous_empty_ = content.empty() && !line_long_;
  if (line_end != 0) ++lf_count_;
  line_begin_ = offset_;
  line_.clear();
  line_long_ = false;
}

bool MimeWalker::BoundaryLine(std::string_view content) {
  if (line_long_ || content.size() < 3 || content[0] != '-' || content[1] != '-') return false;
  const std::string_view text = content.substr(2);
  // Goes from the innermost entity outwards, so the boundary of an outer multipart also ends inner
  // ones that were never closed.
  for (std::size_t depth = open_.size(); depth-- > 0;) {
    const std::string& boundary = boundaries_[depth];
    if (boundary.empty() || !text.starts_with(boundary)) continue;
    std::string_view rest = text.substr(boundary.size());
    const bool close = rest.starts_with("--");
    if (close) rest.remove_prefix(2);
    // Only blanks may follow, so with boundary "a" the line "--ab" is no match.
    if (rest.find_first_not_of(" \t") != std::string_view::npos) continue;
    // The line end before a boundary line belongs to the boundary.
    const std::uint64_t before = line_begin_ >= previous_end_ ? line_begin_ - previous_end_ : 0;
    // Leaves out the LF that belongs to the boundary, to agree with the end offset worked out
    // above.
    const std::uint64_t lf_before = previous_end_ != 0 ? lf_count_ - 1 : lf_count_;
    // Closes what is open inside the multipart, but not the multipart itself, which may get
    // further parts.
    CloseFrom(depth + 1, before, lf_before, previous_empty_);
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

void MimeWalker::HeaderLine() {
  const HeaderLineKind kind = header_.Line(line_);
  // Fields must be taken before EndHeader, which decides from the Content-Type how the body is
  // read.
  TakeFields();
  if (kind == HeaderLineKind::kEnd) EndHeader();
}

void MimeWalker::TakeFields() {
  MimeEntity& entity = tree_.entities[open_.back()];
  for (HeaderField field; header_.Next(field);) {
    const std::string name = platform::LowerCopy(field.name);
    // The first Content-Type counts, and it is remembered even if the caller does not keep that
    // field.
    if (name == "content-type" && !has_content_type_) {
      has_content_type_ = true;
      content_type_ = field.value;
    }
    if (!limits_.keep_field || !limits_.keep_field(name) || entity.Field(name) != nullptr) continue;
    // A field beyond the limit is left out and the tree marked, but a smaller one after it may
    // still be kept.
    if (kept_ + field.value.size() > limits_.max_kept) {
      tree_.truncated = true;
      continue;
    }
    kept_ += field.value.size();
    entity.fields.emplace_back(name, std::move(field.value));
  }
}

void MimeWalker::TakeContentType(MimeEntity& entity) {
  entity.content_type = ParseContentType(content_type_);
  if (entity.content_type.type.empty()) {
    const MimeEntity& parent = tree_.entities[entity.parent];
    // Without a readable type, a part of a multipart/digest is a message and other entities are
    // plain text, as RFC 2046 sets it. The parent's type is known by now, since its header ended
    // before this part was opened.
    const bool digest =
        !entity.is_message && &parent != &entity && parent.content_type.Is("multipart", "digest");
    entity.content_type.type = digest ? "message" : "text";
    entity.content_type.subtype = digest ? "rfc822" : "plain";
  }
  content_type_.clear();
  has_content_type_ = false;
}

void MimeWalker::EndHeader() {
  const std::size_t index = open_.back();
  tree_.entities[index].body_begin = offset_;
  // The empty line's own line end comes before the body.
  body_lf_[index] = lf_count_ + 1;
  TakeContentType(tree_.entities[index]);
  in_header_ = false;
  const MimeEntity& entity = tree_.entities[index];
  // At the depth limit the entity stays a leaf: no boundary is set and no inner message is opened,
  // so its body is passed over as plain bytes.
  if (open_.size() >= limits_.max_depth) return;
  if (entity.multipart()) {
    const std::string boundary = entity.content_type.Parameter("boundary");
    if (!boundary.empty() && boundary.size() <= kMaxBoundary) boundaries_.back() = boundary;
  } else if (entity.encapsulated() && OpenEntity(index, offset_, true)) {
    in_header_ = true;
  }
}

bool MimeWalker::OpenEntity(std::size_t parent, std::uint64_t begin, bool message) {
  if (tree_.entities.size() >= limits_.max_entities) {
    tree_.truncated = true;
    return false;
  }
  MimeEntity entity;
  entity.header_begin = entity.body_begin = entity.end = begin;
  entity.is_message = message;
  entity.parent = parent;
  // The push may move the entities in memory, so callers hold indexes across this call and must
  // not use earlier references after it.
  const std::size_t index = tree_.entities.size();
  tree_.entities.push_back(std::move(entity));
  body_lf_.push_back(0);
  tree_.entities[parent].children.push_back(index);
  open_.push_back(index);
  boundaries_.emplace_back();
  // One reader serves all entities, as only the innermost can have an open header.
  header_.Reset();
  return true;
}

void MimeWalker::CloseFrom(std::size_t depth, std::uint64_t end, std::uint64_t lf_before, bool last_is_lf) {
  while (open_.size() > depth) {
    const std::size_t index = open_.back();
    MimeEntity& entity = tree_.entities[index];
    if (in_header_) {
      // A part whose header never ended is all header.
      header_.Finish();
      TakeFields();
      TakeContentType(entity);
      // The end can lie before the start. If a part begins at 100 and the next boundary line
      // stands right there, the line end taken off gives 98; max makes the part empty at 100.
      entity.body_begin = std::max(end, entity.header_begin);
      in_header_ = false;
    }
    entity.end = std::max(end, entity.body_begin);
    entity.body_lines = 0;
    if (entity.end > entity.body_begin && lf_before >= body_lf_[index]) {
      // A last line without an LF of its own counts as well. For "a", "b" and then a boundary, one
      // LF remains after the boundary takes its own, and "b" adds one: two lines. If the line
      // before the boundary is empty, the body ends in an LF and nothing is added.
      entity.body_lines = lf_before - body_lf_[index] + (last_is_lf ? 0 : 1);
    }
    open_.pop_back();
    boundaries_.pop_back();
  }
}

MimeTree MimeWalker::Finish() {
  // A last line without a line end may still be a boundary or a header line; the 0 says that it
  // has no end to cut off.
  if (!line_.empty()) EndLine(0);
  // The end of the text ends the parts still open as a boundary line would:
  // the text's last line end goes with it; the whole message keeps it.
  const bool line_ended = previous_end_ != 0;
  CloseFrom(1, line_ended ? offset_ - previous_end_ : offset_, line_ended ? lf_count_ - 1 : lf_count_,
            line_ended ? previous_empty_ : previous_byte_ == '\n');
  CloseFrom(0, offset_, lf_count_, previous_byte_ == '\n');
  // The stack is empty now and the tree is handed over, so one walker serves one message.
  MimeTree tree = std::move(tree_);
  tree_ = {};
  return tree;
}

MimeTree WalkMime(std::string_view text, MimeLimits limits) {
  MimeWalker walker(std::move(limits));
  walker.Feed(text);
  return walker.Finish();
}

// The range is written only when the result is true. Part numbers count from 1, and an empty path
// means the whole message.
bool SectionRange(const MimeTree& tree, const std::vector<std::uint32_t>& path, SectionText what,
                  std::uint64_t& begin, std::uint64_t& end) {
  if (tree.entities.empty()) return false;
  std::size_t current = 0;
  for (const std::uint32_t number : path) {
    if (number == 0) return false;
    const MimeEntity* entity = &tree.entities[current];
    // A message/rfc822 part's numbers count inside its message.
    if (entity->encapsulated() && !entity->children.empty()) {
      // Steps into the inner message before the number is used: in path {2, 1}, with part 2 a
      // message/rfc822 that holds a multipart, the 1 picks the first part of that multipart.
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
  // Header and text sections belong to a message, so they need the empty path or a message/rfc822
  // part whose inner message was opened. For other parts this stays null and the request fails.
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
    case SectionText::kBody:
      begin = part.body_begin;
      end = part.end;
      return true;
    case SectionText::kMime:
      // In a message of a single part, path {1} leads to the message itself, which has no part
      // header of its own to give.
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
