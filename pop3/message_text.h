// Reading a mailbox message for the client: the transmission form of a
// stored message's plain text (read through the shared message reader), and
// the TOP extract.
//
// A reader never writes into a message file. The stored text is taken to
// be dot-stuffed and may end with its "." line; the transmission form is
// made while sending: lines end in CR LF, a line that begins with "." and
// is not already stuffed gets its extra ".", and the terminating "." line
// is sent once at the end whether or not the file holds one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/mailbox/message_reader.h"

namespace orvel::pop3 {

using common::MessageReader;

// Turns stored text into the transmission form, piece by piece.
class TransmissionFilter {
 public:
  // Appends the transmission form of `data` to `out`.
  void Feed(std::string_view data, std::string& out);
  // Appends the end: the last line's line end when it had none, and the
  // terminating "." line.
  void Finish(std::string& out);

 private:
  void EndLine(std::string& out);
  void Flush(std::string& out);

  std::string line_;            // the current line's start, not yet sent
  bool in_line_ = false;        // the current line's start has been sent
  bool last_cr_ = false;        // the last byte sent of the current line was CR
  bool dot_line_held_ = false;  // a "." line waits: end, or stuffed text
};

// The transmission form of a whole text (tests, short texts).
std::string TransmissionForm(std::string_view stored);

// The TOP extract of a message's plain text: every header line, the empty
// line that ends the header, then at most `body_lines` lines of the body
// (a message without an empty line is copied whole). Lines are written with
// CR LF. Reads from `reader` and appends to `out` through `sink` calls.
// false when a read failed.
class TopExtractor {
 public:
  explicit TopExtractor(long body_lines) : body_lines_(body_lines) {}
  // Appends what `data` adds to the extract; true while more is wanted.
  bool Feed(std::string_view data, std::string& out);
  void Finish(std::string& out);

 private:
  bool TakeLine(std::string_view line, std::string& out);

  long body_lines_;
  bool in_body_ = false;
  long taken_ = 0;
  bool done_ = false;
  std::string line_;
};

}  // namespace orvel::pop3
