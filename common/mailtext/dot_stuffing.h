// Dot-stuffing of stored message text: a "." that begins a line gets one
// more "." in front, so that a line of "." alone never ends the text early
// (the form the SMTP DATA phase uses and the mailbox files keep).
#pragma once

#include <string>
#include <string_view>

namespace orvel::common {

// Where text being stuffed stands, carried from one piece to the next.
struct StuffState {
  bool line_start = true;  // the next byte begins a line
  bool after_cr = false;   // the last byte was a CR
  // Which line ends count: CR LF only (text that arrived over SMTP), or
  // also a LF alone (text the mailbox readers take line by line up to each
  // LF, such as a message a client appends).
  bool lone_lf_ends_line = false;
};

// Appends `bytes` to `out` dot-stuffed.
void WriteStuffed(std::string_view bytes, StuffState& state, std::string& out);

}  // namespace orvel::common
