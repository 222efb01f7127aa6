/*
 * Reads the parameters of Content-Type and Content-Disposition values and looks one up by name.
 * The small readers at the top share a cursor, pos, which each of them moves past what it has
 * read, and the parsers call them in the order of the grammar. Parsing keeps RFC 2231 names and
 * values as written; joining pieces and decoding escapes waits until FindParameter. A broken
 * parameter costs only the text up to its semicolon.
 */
#include "common/mailtext/mime_parameters.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/text/ascii_case.h"
#include "platform/text/hex_digit.h"

namespace orvel::common {

namespace {

// More pieces of one split value are not joined.
constexpr long kMaxPieces = 1000;

// CR and LF count as blanks, so a value that is still folded can be read too.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes from 0x7F up end a token, so an unquoted value with other than ASCII text stops at the
// first such byte. The characters "*", "'" and "%" are allowed, which RFC 2231 names and values
// depend on.
bool IsTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// Skips blanks and comments (nested parentheses, "\" quoting).
void SkipSpace(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    if (IsBlank(text[pos])) {
      ++pos;
    } else if (text[pos] == '(') {
      // The opening parenthesis is still unread here, and the inner loop counts it. For "(a (b)
      // c)" the depth goes 1, 2, 1, 0, and reading stops after the last parenthesis. A comment
      // that is never closed runs to the end of the text.
      int depth = 0;
      while (pos < text.size()) {
        const char c = text[pos++];
        // An escaped character is stepped over, so "\)" does not close the comment.
        if (c == '\\' && pos < text.size()) {
          ++pos;
        } else if (c == '(') {
          ++depth;
        } else if (c == ')' && --depth == 0) {
          break;
        }
      }
    } else {
      return;
    }
  }
}

std::string Token(std::string_view text, std::size_t& pos) {
  // When no token character stands at pos, the result is empty and pos stays; callers take this as
  // a missing item.
  const std::size_t start = pos;
  while (pos < text.size() && IsTokenChar(text[pos])) ++pos;
  return std::string(text.substr(start, pos - start));
}

// A token or a quoted string.
std::string Value(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || text[pos] != '"') return Token(text, pos);
  std::string value;
  // A missing closing quote makes the value run to the end of the text. A backslash as the very
  // last character has nothing to escape and is kept.
  for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
    if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
    value += text[pos];
  }
  if (pos < text.size()) ++pos;  // the closing quote
  return value;
}

// Past the next ";" that stands outside quotes and comments.
void SkipToSemicolon(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == ';') {
      ++pos;
      return;
    }
    if (c == '"') {
      // Called only to move pos over the quoted string, so that a semicolon inside it does not
      // count.
      Value(text, pos);
    } else if (c == '(') {
      SkipSpace(text, pos);
    } else {
      ++pos;
    }
  }
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without two hex digits behind it, a percent sign is ordinary text: "%41" gives "A", while
    // "%4" and "%zz" stay as they are.
    const int high = text[i] == '%' && i + 2 < text.size() ? platform::HexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? platform::HexDigit(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>((high << 4) | low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// An encoded value, charset'language'text: the charset and language taken
// out, the text decoded.
void TakeEncoded(std::string_view text, ParameterValue& out) {
  // From "utf-8'ja'%E3%81%82" come charset "utf-8", language "ja" and three bytes of text. With
  // fewer than two quotes there is no charset part, and the whole text is decoded as the value.
  const std::size_t first = text.find('\'');
  const std::size_t second = first == std::string_view::npos ? first : text.find('\'', first + 1);
  if (second != std::string_view::npos) {
    out.charset = std::string(text.substr(0, first));
    out.language = std::string(text.substr(first + 1, second - first - 1));
    text.remove_prefix(second + 1);
  }
  out.value += PercentDecoded(text);
}

}  // namespace

MimeParameters ParseMimeParameters(std::string_view value) {
  MimeParameters parameters;
  std::size_t pos = 0;
  // What stands before the first semicolon is the type, so a caller may pass the full field value
  // or just its tail.
  SkipToSemicolon(value, pos);
  while (pos < value.size()) {
    SkipSpace(value, pos);
    std::string name = Token(value, pos);
    SkipSpace(value, pos);
    // A parameter without a name or "=" is not stored. Repeated names are all stored, in order;
    // FindParameter settles which one counts.
    if (!name.empty() && pos < value.size() && value[pos] == '=') {
      ++pos;
      SkipSpace(value, pos);
      parameters.emplace_back(platform::LowerCopy(name), Value(value, pos));
    }
    // Drops whatever follows the value, such as the rest of an unquoted file name with blanks.
    SkipToSemicolon(value, pos);
  }
  return parameters;
}

ContentType ParseContentType(std::string_view value) {
  ContentType result;
  std::size_t pos = 0;
  SkipSpace(value, pos);
  std::string type = Token(value, pos);
  SkipSpace(value, pos);
  // Nothing has been stored yet, so a value without a slash gives a wholly empty result, not half
  // a type.
  if (type.empty() || pos >= value.size() || value[pos] != '/') return result;
  ++pos;
  SkipSpace(value, pos);
  std::string subtype = Token(value, pos);
  if (subtype.empty()) return result;
  result.type = platform::LowerCopy(type);
  result.subtype = platform::LowerCopy(subtype);
  result.parameters = ParseMimeParameters(value.substr(pos));
  return result;
}

ContentDisposition ParseContentDisposition(std::string_view value) {
  ContentDisposition result;
  std::size_t pos = 0;
  SkipSpace(value, pos);
  result.written_type = Token(value, pos);
  result.type = platform::LowerCopy(result.written_type);
  if (!result.type.empty()) result.parameters = ParseMimeParameters(value.substr(pos));
  return result;
}

ParameterValue FindParameter(const MimeParameters& parameters, std::string_view name,
                             bool blank_before_encoded_word) {
  ParameterValue plain;
  // The map sorts the pieces, so they may be written in any order; -1 stands for the whole form
  // "name*" and sorts before piece 0. Of two pieces with one number, emplace keeps the first. The
  // views point into parameters, which must stay unchanged meanwhile.
  std::map<long, std::pair<bool, std::string_view>> pieces;  // number: encoded, text
  for (const auto& [written, value] : parameters) {
    // Compares only the start of the written name; what follows must then be nothing or begin with
    // "*", so "names" is no match for "name".
    if (written.size() < name.size() ||
        !platform::EqualNoCase(std::string_view(written).substr(0, name.size()), name))
      continue;
    std::string_view rest = std::string_view(written).substr(name.size());
    if (rest.empty()) {
      if (!plain.found) {
        plain.found = true;
        plain.value = value;
      }
      continue;
    }
    // "name*" (encoded, whole), "name*N" (a piece), "name*N*" (an encoded piece).
    if (rest.front() != '*') continue;
    rest.remove_prefix(1);
    if (rest.empty()) {
      pieces.emplace(-1, std::make_pair(true, std::string_view(value)));
      continue;
    }
    // For "filename*1*" the rest is now "1*": the last star marks the piece as encoded and "1" is
    // its number. At most four digits are accepted, which keeps strtol far from overflow.
    const bool encoded = rest.back() == '*';
    if (encoded) rest.remove_suffix(1);
    if (rest.empty() || rest.size() > 4 || rest.find_first_not_of("0123456789") != std::string_view::npos)
      continue;
    const long number = std::strtol(std::string(rest).c_str(), nullptr, 10);
    if (number < kMaxPieces) pieces.emplace(number, std::make_pair(encoded, std::string_view(value)));
  }
  // Without its whole form or its first piece, a split value is no value.
  if (pieces.empty() || pieces.begin()->first > 0) return plain;

  ParameterValue out;
  out.found = true;
  // The whole form wins over numbered pieces when both are present.
  if (const auto whole = pieces.find(-1); whole != pieces.end()) {
    TakeEncoded(whole->second.second, out);
    out.extended = whole->second.second;
    return out;
  }
  long expected = 0;
  bool any_encoded = false;
  for (const auto& [number, piece] : pieces) {
    if (number != expected) break;  // the pieces stop at a gap
    const auto& [encoded, text] = piece;
    if (number != 0 && blank_before_encoded_word && text.starts_with("=?")) {
      out.value += ' ';
      out.extended += ' ';
    }
    if (!encoded) {
      out.value.append(text);
      // A plain first piece brings no charset, so two quotes stand in for an empty charset and
      // language.
      if (number == 0) out.extended += "''";
      // A plain percent sign must not look like an escape in the extended form. The pieces
      // name*0="50%" and name*1*=%20x give the value "50% x" and the extended text "''50%25%20x".
      for (const char c : text) out.extended += c == '%' ? std::string_view("%25") : std::string_view(&c, 1);
    } else if (number == 0) {
      TakeEncoded(text, out);
      out.extended.append(text);
    } else {
      // Only piece 0 carries a charset and language; a quote in a later piece is text.
      out.value += PercentDecoded(text);
      out.extended.append(text);
    }
    any_encoded = any_encoded || encoded;
    ++expected;
  }
  if (!any_encoded) out.extended.clear();
  return out;
}

// Skips the check of type and subtype, so a boundary is found even where ParseContentType would
// give an empty result.
std::string ContentTypeBoundary(std::string_view value) {
  return FindParameter(ParseMimeParameters(value), "boundary").value;
}

std::string ContentType::Parameter(std::string_view name) const {
  return FindParameter(parameters, name).value;
}

}  // namespace orvel::common
