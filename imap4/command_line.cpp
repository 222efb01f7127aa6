/*
 * Takes apart a received command, reads its arguments, renders it for the log and builds strings
 * and numbers for replies. SplitCommand finds the bounds of the arguments, and ArgumentReader
 * walks them with a cursor and the index of the next literal, which must move together. A
 * literal's bytes stand in the text exactly where its argument begins, so structure is decided by
 * literal offsets and a blank, quote or line end inside one means nothing. LoggedCommand gets its
 * arguments through LoggedArguments, which hides credentials by parsing them with the same reader.
 */
#include "imap4/command_line.h"

#include <algorithm>

#include "common/accounts/secret_text.h"
#include "common/mailtext/client_text.h"
#include "imap4/imap4_log.h"
#include "platform/files/folder_lookup.h"

namespace orvel::imap4 {

namespace {

using common::ImapCommand;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The first position in [from, end) outside every literal whose character
// is `wanted` (or, with `line_end`, a CR or LF); `end` when there is none.
std::size_t FindOutside(const ImapCommand& command, std::size_t from, std::size_t end, char wanted,
                        bool line_end = false) {
  std::size_t pos = from;
  while (pos < end) {
    if (const ImapCommand::Literal* literal = command.LiteralHolding(pos)) {
      pos = literal->offset + literal->size;
      continue;
    }
    const char c = command.text[pos];
    if (line_end ? IsLineEnd(c) : c == wanted) return pos;
    ++pos;
  }
  return end;
}

}  // namespace

// Text between literals may hold no control character, while a literal is refused only for a NUL,
// since it may carry line breaks. The command's own line end is removed before the last stretch is
// tested, or every command would fail. The literals must be in ascending order, otherwise the
// subtraction wraps.
bool HoldsControlCharacter(const ImapCommand& command) {
  const std::string_view text = command.text;
  std::size_t from = 0;
  for (const ImapCommand::Literal& literal : command.literals) {
    if (common::HasControlCharacter(text.substr(from, literal.offset - from))) return true;
    if (text.substr(literal.offset, literal.size).find('\0') != std::string_view::npos) {
      return true;
    }
    from = literal.offset + literal.size;
  }
  return common::HasControlCharacter(common::WithoutLineEnd(text.substr(from)));
}

bool CommandIs(std::string_view word, std::string_view name) { return platform::NameEqualNoCase(word, name); }

// For "a1 LOGIN bob pw" and CRLF, end is 15, tag_end 2 and word_end 8, so the arguments are [9,
// 15). "a1 NOOP" leaves the arguments unset, but "a1 NOOP " sets them to an empty string; STARTTLS
// refuses on that presence alone.
CommandLine SplitCommand(const ImapCommand& command) {
  CommandLine out;
  const std::string& text = command.text;
  const std::size_t end = FindOutside(command, 0, text.size(), '\0', true);
  const std::size_t tag_end = FindOutside(command, 0, end, ' ');
  out.tag = text.substr(0, tag_end);
  if (tag_end == end) return out;
  const std::size_t word_end = FindOutside(command, tag_end + 1, end, ' ');
  out.command = text.substr(tag_end + 1, word_end - tag_end - 1);
  if (word_end == end) return out;
  out.arguments_begin = word_end + 1;
  out.arguments_end = end;
  out.arguments = text.substr(out.arguments_begin, end - out.arguments_begin);
  return out;
}

ArgumentReader::ArgumentReader(const ImapCommand& command, std::size_t begin, std::size_t end)
    : command_(command), pos_(begin), end_(end) {
  // Literals before the range are passed over, so that next_literal_ names the first one at or
  // after the cursor.
  while (next_literal_ < command_.literals.size() && command_.literals[next_literal_].offset < begin) {
    ++next_literal_;
  }
}

// Compares offsets because an empty literal occupies no byte and may even stand at end_.
const ImapCommand::Literal* ArgumentReader::LiteralHere() const {
  if (next_literal_ >= command_.literals.size()) return nullptr;
  const ImapCommand::Literal& literal = command_.literals[next_literal_];
  return literal.offset == pos_ ? &literal : nullptr;
}

// Moves the cursor past blanks as well as testing; ReadString and NextIs call it just for that. An
// empty literal at end_ still counts as an argument to read.
bool ArgumentReader::AtEnd() {
  while (pos_ < end_ && command_.text[pos_] == ' ' && LiteralHere() == nullptr) ++pos_;
  return pos_ >= end_ && LiteralHere() == nullptr;
}

// Works on local copies and commits at the bottom, so a failed read leaves value, raw and the
// literal index untouched and has skipped leading blanks at most.
bool ArgumentReader::ReadString(std::string& value, std::string* raw) {
  AtEnd();
  const ImapCommand::Literal* literal = LiteralHere();
  if (pos_ >= end_ && literal == nullptr) return false;
  const std::string& text = command_.text;
  const std::size_t start = pos_;
  std::size_t pos = pos_;
  std::string out;
  if (literal != nullptr) {
    out = text.substr(pos, literal->size);
    pos += literal->size;
  } else {
    // No literal may begin inside an atom or a quoted string.
    const std::size_t limit = next_literal_ < command_.literals.size()
                                  ? std::min(end_, command_.literals[next_literal_].offset)
                                  : end_;
    if (text[pos] == '"') {
      ++pos;
      bool closed = false;
      while (pos < limit) {
        const char c = text[pos];
        if (IsLineEnd(c)) return false;
        if (c == '"') {
          closed = true;
          ++pos;
          break;
        }
        if (c == '\\') {
          // The character after a backslash is taken literally, and it must lie before the limit.
          if (pos + 1 >= limit || IsLineEnd(text[pos + 1])) return false;
          out += text[pos + 1];
          pos += 2;
          continue;
        }
        out += c;
        ++pos;
      }
      if (!closed) return false;
    } else {
      // Runs to end_ and not to limit, so that an atom running into a literal is refused instead
      // of being cut short there.
      while (pos < end_ && text[pos] != ' ') {
        if (pos >= limit) return false;
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c == '"' || c < 0x20 || c == 0x7f) return false;
        out += text[pos];
        ++pos;
      }
    }
  }
  // A string ends at a blank or at the end of the arguments, and no other
  // literal begins where it ends.
  const std::size_t following = next_literal_ + (literal != nullptr ? 1 : 0);
  // Catches an empty literal directly after the string, which the loops above cannot notice. The
  // test after it refuses text glued to a closing quote, as in "a"b.
  const bool literal_follows =
      following < command_.literals.size() && command_.literals[following].offset == pos;
  if (literal_follows || (pos < end_ && text[pos] != ' ')) return false;
  if (raw != nullptr) *raw = text.substr(start, pos - start);
  value = std::move(out);
  pos_ = pos;
  next_literal_ = following;
  return true;
}

bool ArgumentReader::NextIs(char c) {
  AtEnd();
  return pos_ < end_ && LiteralHere() == nullptr && command_.text[pos_] == c;
}

// Repeated blanks add no empty words and "()" gives an empty list. Nested lists and quoted strings
// are refused, and words and the cursor change only on success.
bool ArgumentReader::ReadList(std::vector<std::string>& words) {
  if (!NextIs('(')) return false;
  const std::string& text = command_.text;
  // No literal may stand inside the list.
  const std::size_t limit = next_literal_ < command_.literals.size()
                                ? std::min(end_, command_.literals[next_literal_].offset)
                                : end_;
  std::vector<std::string> out;
  std::size_t pos = pos_ + 1;
  std::string word;
  for (;; ++pos) {
    if (pos >= limit) return false;
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c == ' ' || c == ')') {
      if (!word.empty()) out.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word.
      word.clear();
      if (c == ')') break;
      continue;
    }
    if (c == '"' || c == '(' || c == '{' || c < 0x20 || c == 0x7f) return false;
    word += static_cast<char>(c);
  }
  ++pos;  // the ")"
  const bool literal_follows =
      next_literal_ < command_.literals.size() && command_.literals[next_literal_].offset == pos;
  if (literal_follows || (pos < end_ && text[pos] != ' ')) return false;
  words = std::move(out);
  pos_ = pos;
  return true;
}

std::optional<std::string> LoggedArguments(const ImapCommand& command, const CommandLine& line) {
  if (!line.arguments || !line.command) return line.arguments;
  if (CommandIs(*line.command, "LOGIN")) {
    ArgumentReader reader(command, line);
    std::string user;
    std::string raw;
    std::string password;
    // Without a second argument the first one may well be the password.
    if (!reader.ReadString(user, &raw) || !reader.ReadString(password)) {
      common::WipeSecret(password);
      return std::string("****");
    }
    common::WipeSecret(password);
    // Up to its first blank: a quoted name with a blank may hold more.
    return raw.substr(0, raw.find(' ')) + " ****";
  }
  if (CommandIs(*line.command, "AUTHENTICATE")) {
    const std::string& args = *line.arguments;
    // Keeps what precedes the first blank or literal, whichever comes first; with neither, cut
    // stays npos and everything is kept.
    std::size_t cut = args.find(' ');
    for (const ImapCommand::Literal& literal : command.literals) {
      if (literal.offset >= line.arguments_begin && literal.offset < line.arguments_end) {
        cut = std::min(cut, literal.offset - line.arguments_begin);
        break;
      }
    }
    return args.substr(0, cut);
  }
  return line.arguments;
}

std::string LoggedCommand(const ImapCommand& command, const CommandLine& line) {
  std::string out = line.tag;
  if (line.command) out += " " + *line.command;
  if (const std::optional<std::string> args = LoggedArguments(command, line)) out += " " + *args;
  return LogSafeText(out);
}

std::string QuotedString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// CR, LF and NUL are dropped first, so the literal's count matches the bytes sent. Other control
// characters except tab, and bytes above 0x7E, force the literal form: a two-byte UTF-8 letter
// becomes {2}, CRLF and its bytes.
std::string ImapString(std::string_view text) {
  std::string clean;
  bool printable = true;
  for (const char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') continue;
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u > 0x7E) printable = false;
    clean += c;
  }
  if (printable) return QuotedString(clean);
  return "{" + std::to_string(clean.size()) + "}\r\n" + clean;
}

// Only text that is empty on arrival gives NIL; a lone CRLF becomes an empty quoted string.
std::string ImapNString(std::string_view text) {
  return text.empty() ? std::string("NIL") : ImapString(text);
}

// Digits are produced lowest first and written backwards: 407 is stored as 7, 0, 4. Ten places fit
// the largest 32-bit value, and the do loop makes 0 yield one digit.
void AppendNumber(std::string& out, std::uint32_t n) {
  char digits[10];
  std::size_t length = 0;
  do {
    digits[length++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (length > 0) out += digits[--length];
}

}  // namespace orvel::imap4
