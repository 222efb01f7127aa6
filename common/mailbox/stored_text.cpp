#include "common/mailbox/stored_text.h"

namespace orvel::common {

void StoredTextFilter::Feed(std::string_view stored, std::string& out) {
  std::size_t pos = 0;
  while (pos < stored.size() && !ended_) {
    if (held_ != Held::kNone) {
      const char c = stored[pos];
      if (c == '\n') {
        // "." LF or "." CR LF: the end line.
        ended_ = true;
        held_ = Held::kNone;
        return;
      }
      if (c == '\r' && held_ == Held::kDot) {
        held_ = Held::kDotCr;
        ++pos;
        continue;
      }
      // The held "." was the stuffing: what came after it is text.
      if (held_ == Held::kDotCr) out += '\r';
      held_ = Held::kNone;
      at_line_start_ = false;
      continue;
    }
    if (at_line_start_) {
      if (stored[pos] == '.') {
        held_ = Held::kDot;
        ++pos;
        continue;
      }
      at_line_start_ = false;
    }
    // The rest of the line, through its LF, passes as it is.
    const std::size_t newline = stored.find('\n', pos);
    if (newline == std::string_view::npos) {
      out.append(stored.substr(pos));
      return;
    }
    out.append(stored.substr(pos, newline + 1 - pos));
    pos = newline + 1;
    at_line_start_ = true;
  }
}

std::string MessageTextOf(std::string_view stored) {
  StoredTextFilter filter;
  std::string out;
  filter.Feed(stored, out);
  return out;
}

}  // namespace orvel::common
