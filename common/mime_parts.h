// The MIME structure of a message text (RFC 2045, 2046): its entities with
// where each one's header and body lie, found in one pass over the text
// (fed in pieces of any size, so a message of any length is walked without
// being held), and the part numbers of IMAP (RFC 3501 section 6.4.5)
// resolved to those entities.
//
// The text is the message as a client sees it (dot-unstuffed, without the
// stored end line). Lines end in LF or CR LF; a line of any length is one
// line. The walk keeps only a bounded head of each line and of each
// Content-Type field, and stops recording parts beyond its limits: what it
// cannot record stays part of the body of the entity around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::common {

// A Content-Type field value: type and subtype in lower case, parameters
// with names in lower case and values unquoted.
struct ContentType {
  std::string type;
  std::string subtype;
  std::vector<std::pair<std::string, std::string>> parameters;

  // The value of a parameter (name in any case); empty when absent.
  [[nodiscard]] std::string Parameter(std::string_view name) const;
  [[nodiscard]] bool Is(std::string_view t, std::string_view s) const { return type == t && subtype == s; }
};

// Reads a Content-Type value (unfolded or not: CR, LF and TAB count as
// blanks); comments in parentheses are skipped. A value without a usable
// "type/subtype" gives empty type and subtype.
ContentType ParseContentType(std::string_view value);

// The parameters of a field value from its first ";" on (";" name "="
// value, ...): names in lower case, values unquoted; unreadable pieces up
// to the next ";" are passed over.
std::vector<std::pair<std::string, std::string>> ParseMimeParameters(std::string_view value);

// A Content-Disposition value (RFC 2183): its type in lower case (empty
// when there is none) and its parameters as ParseMimeParameters reads them.
struct ContentDisposition {
  std::string type;
  std::vector<std::pair<std::string, std::string>> parameters;
};
ContentDisposition ParseContentDisposition(std::string_view value);

// The fields of a header text (up to its empty line), each as its name in
// lower case and its value with continuation lines joined (their line ends
// dropped), in order; at most `max_fields` fields are kept.
std::vector<std::pair<std::string, std::string>> HeaderFields(std::string_view header,
                                                              std::size_t max_fields);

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

  [[nodiscard]] bool multipart() const { return content_type.type == "multipart"; }
  [[nodiscard]] bool encapsulated() const { return !is_message && content_type.Is("message", "rfc822"); }
};

struct MimeLimits {
  std::size_t max_entities = 2000;
  std::size_t max_depth = 32;
  std::size_t max_field = 16384;  // octets of a Content-Type field that are read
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
  void HeaderLine(std::string_view content);
  void EndHeader();
  void TakeContentType(MimeEntity& entity);
  bool OpenEntity(std::size_t parent, std::uint64_t begin, bool message);
  void CloseFrom(std::size_t depth, std::uint64_t end);

  MimeLimits limits_;
  MimeTree tree_;
  std::vector<std::size_t> open_;        // the chain of open entities, outermost first
  std::vector<std::string> boundaries_;  // per open entity: its live boundary, or empty
  bool in_header_ = true;
  bool in_content_type_ = false;
  std::string content_type_;
  std::string line_;  // the head of the current line
  bool line_long_ = false;
  std::uint64_t offset_ = 0;      // octets walked
  std::uint64_t line_begin_ = 0;  // where the current line starts
  std::size_t previous_end_ = 0;  // length of the line end before the current line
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
