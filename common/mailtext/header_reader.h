// The one reader of message header fields (RFC 5322 section 2.2): every
// part of the system that looks at a header, a part header of a MIME
// message or the header of an attached message reads it through this
// class, so that every one of them sees the same fields.
//
// Grammar, as read here:
//   line      = text up to and including LF (a CR before the LF belongs to
//               the line end); the last line of a text may lack its LF
//   field     = name ":" text line-end *(continuation)
//   name      = the text before the line's first ":", blanks and tabs in
//               front of the colon dropped; any other octets are kept
//   continuation = a line that begins with a blank or a tab
//   end       = an empty line (LF or CR LF alone)
//   not-field = any other line: no colon, or a colon first of all
//
// Unfolding removes only the line breaks (RFC 5322 section 2.2.3): the
// blank or tab that begins a continuation line stays, so "a" CR LF " b"
// is "a b" and a quoted parameter folded inside its quotes keeps exactly
// one blank there. The value of a field is its text after the colon with
// the blanks and tabs that follow the colon on the field's first line
// dropped and every line break removed; nothing else is changed (encoded
// words stay encoded).
//
// Text comes either as whole lines (`Line`, for readers that cut their own
// lines, with the piece sizes their Parts give) or in pieces of any size
// (`Feed`, which finds the lines itself). Memory stays bounded: a field's
// value and raw text keep at most `max_field` octets, and with `max_line`
// set only that many octets of each line are read into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::common {

// What a line of a header is.
enum class HeaderLineKind {
  kField,         // begins a field
  kContinuation,  // continues the field before it (or, first in a header, no field at all)
  kEnd,           // the empty line that ends the header
  kNotField,      // neither a field nor a continuation
  kAfterEnd,      // a line given after the header ended (the reader takes no more)
};

struct HeaderLimits {
  // Octets of one line taken into a field (0: the whole line); the rest of
  // a longer line is passed over, and its line end still ends the line.
  std::size_t max_line = 0;
  // Octets of a field's value, and of its raw text, that are kept; a
  // longer field is cut (`HeaderField::cut`).
  std::size_t max_field = 65536;
  // A not-field line ends the header, as the body then begins (RFC 5322);
  // false: it is passed over and the header goes on to its empty line.
  bool not_field_ends = true;
};

struct HeaderField {
  std::string name;   // as written
  std::string value;  // unfolded (see above)
  std::string raw;    // the field's lines as they stand, line ends included
  // Where each continuation line's text begins in `value` (at its blank).
  std::vector<std::size_t> folds;
  std::uint64_t offset = 0;  // octets of the header before the field
  bool cut = false;          // a limit cut the value or the raw text

  // The name, without regard to ASCII case.
  [[nodiscard]] bool Is(std::string_view wanted) const;
  // The value line by line: the first line's text, then each continuation
  // line's text with its leading blanks and tabs.
  [[nodiscard]] std::vector<std::string_view> Lines() const;
  // The value with the blanks and tabs that begin each continuation line
  // dropped too: "a" CR LF " b" gives "ab". The reading of the texts whose
  // encoded words are decoded line by line, where a fold between two words
  // leaves no blank between them (RFC 2047 section 6.2).
  [[nodiscard]] std::string Joined() const;
};

class HeaderReader {
 public:
  explicit HeaderReader(HeaderLimits limits = {});

  // One line with its line end (LF or CR LF; the last line of a text may
  // have none). With `rest`, the text is a further piece of the line given
  // last, which has not ended yet: it takes the kind of that line. A line
  // given in pieces shows its kind in its first piece (a field's colon, a
  // blank or tab first, or the whole line).
  HeaderLineKind Line(std::string_view line, bool rest = false);

  // Text in pieces of any size: the octets up to the end of the header are
  // taken, and their number is returned (less than the text's size once
  // the header ended inside it). A not-field line that ends the header
  // belongs to the body, also the part of it that came in an earlier piece:
  // the body begins at offset size() of the whole text.
  std::size_t Feed(std::string_view text);

  // The same, handing every piece of a line that is taken to `sink` with
  // the line's kind; during the call current_name() names the field the
  // line belongs to (empty for the empty line and lines of no field).
  using LineSink = std::function<void(HeaderLineKind kind, std::string_view piece)>;
  std::size_t Feed(std::string_view text, const LineSink& sink);

  // The text ended: a last line without its line end is taken, and the
  // field being read is complete.
  void Finish(const LineSink& sink = nullptr);

  // The next complete field, in order. A field is complete once the line
  // after it is no continuation, or the text ended.
  bool Next(HeaderField& field);

  // A new header (a part's, an attached message's) with the same limits.
  void Reset();

  [[nodiscard]] bool ended() const { return ended_; }
  // How the header ended: true at its empty line, false at a not-field
  // line or the end of the text.
  [[nodiscard]] bool ended_at_empty_line() const { return ended_ && empty_line_; }
  // Octets taken so far (by `Line` and `Feed`), the empty line included.
  [[nodiscard]] std::uint64_t size() const { return taken_; }
  // The name of the field being read (empty between fields).
  [[nodiscard]] const std::string& current_name() const { return current_.name; }

  // The kind a line has, from its first octets: what `Line` would say of it
  // inside a header that has not ended.
  static HeaderLineKind KindOf(std::string_view line);

 private:
  void Complete();
  // A piece of the current field's line; its value text begins at
  // `value_from`.
  void AddPiece(std::string_view piece, std::size_t value_from);
  void AddValue(std::string_view text);

  HeaderLimits limits_;
  std::deque<HeaderField> done_;
  HeaderField current_;
  bool open_ = false;  // current_ holds a field that may continue
  bool ended_ = false;
  bool empty_line_ = false;
  std::uint64_t taken_ = 0;
  // The line being read: its kind once known, the octets of it taken into
  // the field, and (for Feed) its head until its kind is known.
  HeaderLineKind line_kind_ = HeaderLineKind::kEnd;
  std::size_t line_taken_ = 0;
  bool in_line_ = false;
  bool pending_cr_ = false;   // a CR ended the last piece: line end or text
  bool skip_blanks_ = false;  // the blanks after the colon are being passed over
  std::string head_;
};

// The fields of a whole header text (up to its empty line), in order.
std::deque<HeaderField> ReadHeaderFields(std::string_view header, HeaderLimits limits = {});

// Reads the header of a message file through `reader` (as it was set up),
// handing each complete field to `take` until `take` answers false or the
// header ends. False when the file cannot be opened or read.
bool ReadFileHeader(const std::filesystem::path& file, HeaderReader& reader,
                    const std::function<bool(const HeaderField&)>& take);

}  // namespace orvel::common
