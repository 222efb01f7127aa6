/*
 * Takes the address and parameters out of a MAIL or RCPT command line and words the replies for
 * lines that are refused. ParseSmtpPath cuts the line, checks the keyword, finds the path with
 * PastQuoted and PathEnd, and hands what follows to SplitParameters. The outcome is carried in the
 * status of the SmtpPath, which SmtpPathReply later turns into text. Client text goes into a reply
 * only through SmtpQuoted.
 */
#include "common/mailtext/smtp_path.h"

#include "common/mailtext/client_text.h"

#include "platform/text/ascii_case.h"

namespace orvel::common {

namespace {

constexpr std::size_t kVerbLength = 4;
constexpr std::size_t kMaxQuoted = 80;

// Where a quoted local part that opens at text[start] ends: the position
// after its closing quote; `start` itself when there is no quote there or
// it never closes (the quote is then an ordinary character).
std::size_t PastQuoted(std::string_view text, std::size_t start) {
  if (start >= text.size() || text[start] != '"') return start;
  for (std::size_t i = start + 1; i < text.size(); ++i) {
    // Skips the escaped character, so the \" in "a\"b"@x.test does not close the quote.
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return start;
}

// Where the path that starts at text[start] ends: at the first `stop`
// character outside a quoted local part that opens the path.
std::size_t PathEnd(std::string_view text, std::size_t start, std::string_view stop) {
  // With stop ">", the path "a>b"@x.test> ends at its last character, not at the ">" inside the
  // quotes.
  const std::size_t end = text.find_first_of(stop, PastQuoted(text, start));
  return end == std::string_view::npos ? text.size() : end;
}

// Splits at runs of blanks, so no empty words arise. Only the first "=" divides a word: "A=b=c"
// has the value "b=c". "A=" has an empty value with has_value set, while "A" leaves it unset.
std::vector<SmtpParameter> SplitParameters(std::string_view text) {
  std::vector<SmtpParameter> parameters;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    SmtpParameter parameter;
    const std::size_t equals = word.find('=');
    parameter.keyword = std::string(word.substr(0, equals));
    if (equals != std::string_view::npos) {
      parameter.value = std::string(word.substr(equals + 1));
      parameter.has_value = true;
    }
    parameters.push_back(std::move(parameter));
    pos = end;
  }
  return parameters;
}

}  // namespace

// The cut comes before the escaping, so the limit counts the client's characters and the escaped
// text may be longer.
std::string SmtpQuoted(std::string_view text) { return EscapeControlCharacters(text.substr(0, kMaxQuoted)); }

std::string SmtpUnrecognizedReply(std::string_view line) {
  const std::size_t end = line.find_first_of("\r\n");
  if (end != std::string_view::npos) line = line.substr(0, end);
  return "500 5.5.2 command unrecognized: \"" + SmtpQuoted(line) + "\"\r\n";
}

SmtpPath ParseSmtpPath(std::string_view command_line, SmtpPathCommand command) {
  SmtpPath path;
  const std::string_view line = command_line.substr(0, command_line.find_first_of("\r\n\b"));
  path.line = std::string(line);
  const std::string_view keyword = command == SmtpPathCommand::kMailFrom ? " FROM:" : " TO:";
  // The length test must come first: substr throws when its start lies past the end of the line.
  // The verb's own letters are not compared, only its length is used. On a mismatch just line and
  // status are filled.
  if (line.size() < kVerbLength + keyword.size() ||
      !platform::EqualNoCase(line.substr(kVerbLength, keyword.size()), keyword)) {
    path.status = SmtpPathStatus::kUnrecognized;
    return path;
  }
  const std::size_t after_keyword = kVerbLength + keyword.size();
  std::size_t first = line.find_first_not_of(' ', after_keyword);
  if (first == std::string_view::npos) first = line.size();

  // The first "<" starts a bracketed path, unless it stands inside a quoted
  // local part written without brackets.
  const std::size_t bracket = line.find('<', PastQuoted(line, first));

  std::size_t rest;
  if (bracket != std::string_view::npos) {
    path.bracketed = true;
    path.null_path = line.substr(bracket).starts_with("<>");
    path.colon_before_bracket = bracket > 0 && line[bracket - 1] == ':';
    const std::size_t end = PathEnd(line, bracket + 1, ">");
    path.address = std::string(line.substr(bracket + 1, end - bracket - 1));
    // Steps over the ">" if there is one; otherwise rest is the line's length, which substr below
    // still accepts.
    rest = end < line.size() ? end + 1 : end;
  } else {
    std::size_t start = line.find_first_not_of(" :", after_keyword);
    if (start == std::string_view::npos) start = line.size();
    const std::size_t end = PathEnd(line, start, " ");
    path.address = std::string(line.substr(start, end - start));
    rest = end;
  }
  path.parameters = SplitParameters(line.substr(rest));
  // Set last, so a path that is too long still carries its address and parameters.
  if (path.address.size() > kSmtpMaxPathLength) path.status = SmtpPathStatus::kTooLong;
  return path;
}

std::string SmtpPathReply(const SmtpPath& path) {
  switch (path.status) {
    case SmtpPathStatus::kOk:
      return {};
    case SmtpPathStatus::kUnrecognized:
      return SmtpUnrecognizedReply(path.line);
    case SmtpPathStatus::kTooLong:
      return "553 5.1.0 <" + SmtpQuoted(path.address) + "> too long (255 bytes max)\r\n";
  }
  return {};
}

}  // namespace orvel::common
