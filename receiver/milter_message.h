// The temp message as the mail filters see it. The file holds the trace
// header and the text as the client sent it, dot-stuffed, up to and
// including the terminating "." line; the filters get the header fields and
// the body bytes with the stuffing undone and without that line.
//
// As on the wire, only CR LF ends a line for the stuffing and the
// terminating line: a "." after a bare LF is text, never stuffed, never an
// end. Header fields, as everywhere in the receiver, also end at a bare LF.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/mailtext/dot_stuffing.h"

namespace orvel::receiver {

// One header field as it stands in the file: its first line and its
// continuation lines, line ends included, dot-stuffing kept.
struct SpoolHeaderField {
  std::string name;  // before the colon, blanks before the colon dropped
  std::string text;
};

struct SpoolMessageHead {
  std::vector<SpoolHeaderField> fields;
  // The empty line that ended the header, as it stands ("\r\n" or "\n");
  // empty when the body follows a line that is no field, or the
  // terminating line follows the header at once.
  std::string separator;
  std::uint64_t body_offset = 0;   // where the body starts in the file
  bool body_at_line_start = true;  // the body follows a CR LF
};

// The header may hold at most this many bytes; what follows is body.
inline constexpr std::size_t kMaxHeadBytes = std::size_t{4} * 1024 * 1024;

// Reads the header part of the message file. False when it cannot be read.
bool ReadMessageHead(const std::filesystem::path& message, SpoolMessageHead& head);

// A field as the filters get it: the name, and the value after the colon
// with the blanks after the colon dropped unless `leading_space`; its lines
// joined as they were received (CR LF and the blank or tab that folds
// them), without the final line end, stuffing undone.
void FieldForFilter(const SpoolHeaderField& field, bool leading_space, std::string& name, std::string& value);

// Reads the body that follows `head` in chunks of whole lines of at most
// `max_chunk` bytes (a longer line is split), stuffing undone, up to the
// terminating line, which is not given.
class SpoolBodyReader {
 public:
  SpoolBodyReader(const std::filesystem::path& message, const SpoolMessageHead& head);
  bool is_open() const { return in_.is_open(); }
  // False at the end of the body.
  bool Next(std::size_t max_chunk, std::string& chunk);

 private:
  std::ifstream in_;
  std::string pending_;  // a line (stuffing undone) that did not fit the last chunk
  bool line_start_ = true;
  bool ended_ = false;
};

}  // namespace orvel::receiver
