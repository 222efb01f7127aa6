/*
 * Doubles a "." at the start of a line, keeping its place in StuffState between pieces.
 */
#include "common/mailtext/dot_stuffing.h"

namespace orvel::common {

void WriteStuffed(std::string_view bytes, StuffState& state, std::string& out) {
  for (const char c : bytes) {
    if (state.line_start && c == '.') out += '.';
    out += c;
    // Needs after_cr of the previous byte, so it comes before the update below.
    state.line_start = c == '\n' && (state.after_cr || state.lone_lf_ends_line);
    state.after_cr = c == '\r';
  }
}

}  // namespace orvel::common
