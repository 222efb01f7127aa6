// The message text of a stored message file, as a mail reader hands it to
// a client: stored text is dot-stuffed (a line that begins with "." carries
// one more "." in front) and may end with a line of "." alone. The filter
// takes the extra "." off every line, in the header and the body alike,
// and stops at the end line; a last line without a line end is text.
// Lines of any length pass through in pieces, so nothing is held but a
// line's first two bytes.
#pragma once

#include <string>
#include <string_view>

namespace orvel::common {

class StoredTextFilter {
 public:
  // Appends the message text that `stored` adds to `out`. Once the end line
  // was met, nothing more is appended.
  void Feed(std::string_view stored, std::string& out);
  // True after the end line: the rest of the file is no message text.
  [[nodiscard]] bool ended() const { return ended_; }

 private:
  bool at_line_start_ = true;
  // A line began with "." (and perhaps CR): held until the next byte tells
  // an end line from a stuffed one.
  enum class Held { kNone, kDot, kDotCr };
  Held held_ = Held::kNone;
  bool ended_ = false;
};

// The message text of a whole stored text (tests, short texts).
std::string MessageTextOf(std::string_view stored);

}  // namespace orvel::common
