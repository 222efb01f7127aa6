// The MIME structure of a message text (RFC 2045, 2046): its entities with
// where each one's header and body lie, found in one pass over the text
// (fed in pieces of any size, so a message of any length is walked without
// being held), and the part numbers of IMAP (RFC 3501 section 6.4.5)
// resolved to those entities.
//
// The text is the message as a client sees it (dot-unstuffed, without the
// stored end line). Lines end in LF or CR LF; a line of any length is one
// line. Every header (the message's, each part's, each attached
// message's) is read by the HeaderReader, so a field folded anywhere, a
// quoted boundary folded inside its quotes included, reads as RFC 5322
// unfolds it; a line without a colon inside a header is passed over and
// the header goes on to its empty line. The walk keeps only a bounded head
// of each line and of each field, and stops recording parts beyond its
// limits: what it cannot record stays part of the body of the entity
// around it.
//
// While it walks, the walk also gathers what describes each entity
// without reading the text again: its body's line count and the header
// fields the caller asks to keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/mailtext/header_reader.h"
#include "common/mailtext/mime_parameters.h"

namespace orvel::common {

// One entity: the whole message, a body part, or the message inside a
// message/rfc822 part. Offsets count octets of the message text.
struct MimeEntity {
  std::uint64_t header_begin = 0;
  std::uint64_t body_begin = 0;       // just after the empty line that ends the header
  std::uint64_t end = 0;              // a part ends before the line end of the next boundary line
  ContentType content_type;           // defaults filled in (text/plain, message/rfc822 in a digest)
  bool is_message = false;            // the whole message or an encapsulated one
  std::size_t parent = 0;             // the entity itself for the whole message
  std::vector<std::size_t> children;  // sub-parts; for message/rfc822 its message
  std::uint64_t body_lines = 0;       // lines of the body; a last one without its line end counts
  // The kept header fields (MimeLimits::keep_field), the first of each
  // name: the name in lower case and the unfolded value.
  std::vector<std::pair<std::string, std::string>> fields;

  [[nodiscard]] bool multipart() const { return content_type.type == "multipart"; }
  [[nodiscard]] bool encapsulated() const { return !is_message && content_type.Is("message", "rfc822"); }
  // A kept field's value; nullptr when the header has no such field.
  [[nodiscard]] const std::string* Field(std::string_view lower_name) const;
};

struct MimeLimits {
  std::size_t max_entities = 2000;
  std::size_t max_depth = 32;
  std::size_t max_field = 16384;  // octets of a header field that are read
  // Which header fields the entities keep (by their lower-case name), and
  // how many octets of kept values the whole tree may hold; a field over
  // that budget is not kept.
  std::function<bool(std::string_view lower_name)> keep_field;
  std::size_t max_kept = std::size_t{4} << 20;
};

// The entities of one message; entities[0] is the whole message.
struct MimeTree {
  std::vector<MimeEntity> entities;
  bool truncated = false;  // a limit stopped the recording of parts

  [[nodiscard]] std::uint64_t size() const { return entities.empty() ? 0 : entities[0].end; }
};

class MimeWalker {
 public:
  explicit MimeWalker(MimeLimits limits = {});
  void Feed(std::string_view text);
  // Ends the walk: every open entity ends with the text.
  MimeTree Finish();

 private:
  void EndLine(std::size_t line_end);
  bool BoundaryLine(std::string_view content);
  void HeaderLine();
  void TakeFields();
  void EndHeader();
  void TakeContentType(MimeEntity& entity);
  bool OpenEntity(std::size_t parent, std::uint64_t begin, bool message);
  void CloseFrom(std::size_t depth, std::uint64_t end, std::uint64_t lf_before, bool last_is_lf);

  MimeLimits limits_;
  MimeTree tree_;
  std::vector<std::size_t> open_;        // the chain of open entities, outermost first
  std::vector<std::string> boundaries_;  // per open entity: its live boundary, or empty
  std::vector<std::uint64_t> body_lf_;   // per entity: line ends walked before its body
  HeaderReader header_;                  // the header being read
  bool in_header_ = true;
  bool has_content_type_ = false;
  std::string content_type_;  // the header's first Content-Type value
  std::size_t kept_ = 0;      // octets of kept field values
  std::string line_;          // the head of the current line
  bool line_long_ = false;
  std::uint64_t offset_ = 0;      // octets walked
  std::uint64_t line_begin_ = 0;  // where the current line starts
  std::uint64_t lf_count_ = 0;    // line ends walked
  std::size_t previous_end_ = 0;  // length of the line end before the current line
  bool previous_empty_ = false;   // the line before the current one held no text
  char previous_byte_ = 0;        // the last byte walked
};

// The walk of a whole text at once.
MimeTree WalkMime(std::string_view text, MimeLimits limits = {});

// What of a part a section takes.
enum class SectionText {
  kBody,    // the part's content ("1"; the whole body when the path is empty)
  kMime,    // the part's own header ("1.MIME")
  kHeader,  // the header of the message (the whole one, or the part's encapsulated one)
  kText,    // the body of that message
  kAll,     // the whole message ("BODY[]")
};

// The octets a section names: [begin, end) of the message text. false
// when the part does not exist, or the section does not apply to it
// (HEADER or TEXT of a part that is no message/rfc822, MIME of the whole
// message).
bool SectionRange(const MimeTree& tree, const std::vector<std::uint32_t>& path, SectionText what,
                  std::uint64_t& begin, std::uint64_t& end);

}  // namespace orvel::common
