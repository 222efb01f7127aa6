/*
 * Cuts verbs, texts and numbers out of a received line by searching for blanks and line ends. The
 * functions share no state, and an index is checked against the length before it is read. Returned
 * views point into the caller's line and last no longer than it does.
 */
#include "pop3/command_parse.h"

#include <climits>

#include "common/mailtext/client_text.h"

namespace orvel::pop3 {

std::string_view CutAtLineEnd(std::string_view line) {
  const std::size_t end = line.find_first_of("\r\n");
  return end == std::string_view::npos ? line : line.substr(0, end);
}

std::string_view CommandVerb(std::string_view line) {
  const std::size_t end = line.find_first_of(" \r\n");
  return end == std::string_view::npos ? line : line.substr(0, end);
}

std::string RestAfterBlank(std::string_view line, std::size_t limit) {
  line = CutAtLineEnd(line);
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {};
  // Only one blank is dropped, so a second one is kept as part of the text.
  const std::string_view rest = line.substr(blank + 1);
  return std::string(rest.substr(0, limit));
}

long NumberAt(std::string_view line, std::size_t offset) {
  if (offset >= line.size()) return 0;
  std::size_t i = offset;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  long value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    const int digit = line[i] - '0';
    // Tested before multiplying, since signed overflow is undefined. The clamp then skips the
    // remaining digits, and a minus sign gives -LONG_MAX, which a long can hold.
    if (value > (LONG_MAX - digit) / 10) {
      value = LONG_MAX;
      for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
      }
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

void TopArguments(std::string_view line, long& message, long& lines) {
  message = NumberAt(line, 4);
  lines = 0;
  std::size_t i = 4;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  // For "TOP 12 5" the scan stops at index 6, the blank after "12", and NumberAt reads 5 from
  // there.
  if (i < line.size() && line[i] == ' ') lines = NumberAt(line, i);
  if (lines < 0) lines = 0;
}

bool HasArgument(std::string_view line) {
  line = CutAtLineEnd(line);
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  return line.find_first_not_of(' ', blank) != std::string_view::npos;
}

std::string UnknownEcho(std::string_view line) {
  // The 80 bytes are counted before escaping, so the echo can be longer.
  return common::EscapeForReply(CutAtLineEnd(line).substr(0, 80));
}

}  // namespace orvel::pop3
