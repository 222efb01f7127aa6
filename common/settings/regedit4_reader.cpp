/*
 * Turns settings text into a stream of sections, values and errors, one per call of Next. NextLine
 * is the one place that moves through the text; Next and ParseHexValue both pull lines from it, so
 * a folded hex value is used up before the following item starts. ParseValue presets the error
 * kind, and an item becomes a value only in the branch that finishes it. The reader holds a view,
 * so the text must outlive it.
 */
#include "common/settings/regedit4_reader.h"

#include <algorithm>

#include "common/settings/regedit4_writer.h"
#include "platform/text/ascii_case.h"
#include "platform/text/hex_digit.h"

namespace orvel::common::regedit4 {

using platform::HexDigit;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// "01,02,ff" (a trailing "," allowed) into bytes; false on anything else.
bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  text = TrimBlanks(text);
  size_t pos = 0;
  // A trailing comma leaves pos at the end, so "01,02," gives two bytes. An empty token in the
  // middle ("01,,02") is an error, and empty text gives no bytes.
  while (pos < text.size()) {
    size_t comma = text.find(',', pos);
    std::string_view token =
        TrimBlanks(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (token.size() != 2 || HexDigit(token[0]) < 0 || HexDigit(token[1]) < 0) {
      error = "bad hex byte \"" + std::string(token) + "\"";
      return false;
    }
    out.push_back(static_cast<uint8_t>(HexDigit(token[0]) * 16 + HexDigit(token[1])));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return true;
}

}  // namespace

bool Regedit4Reader::NextLine(std::string& line) {
  if (pos_ >= text_.size()) return false;
  size_t lf = text_.find('\n', pos_);
  std::string_view raw =
      text_.substr(pos_, lf == std::string_view::npos ? std::string_view::npos : lf - pos_);
  // Without a final LF the rest of the text still counts as a line; with one, no extra empty line
  // follows it.
  pos_ = lf == std::string_view::npos ? text_.size() : lf + 1;
  ++line_no_;
  size_t cr = raw.find('\r');
  if (cr != std::string_view::npos) raw = raw.substr(0, cr);
  line.assign(raw);
  return true;
}

bool Regedit4Reader::Next(Regedit4Item& item) {
  std::string line;
  while (NextLine(line)) {
    // A fresh item per line matters because ParseDword appends to data without clearing it.
    item = Regedit4Item{};
    item.line_no = line_no_;
    item.line = line;
    if (!line.empty() && line[0] == '[') {
      size_t close = line.rfind(']');
      if (close == std::string::npos) {
        item.kind = Regedit4Item::Kind::kError;
        item.error = "section line without \"]\"";
      } else {
        item.kind = Regedit4Item::Kind::kSection;
        item.section = line.substr(1, close - 1);
      }
      return true;
    }
    if (!line.empty() && line[0] == ';') continue;
    if (line.find('=') == std::string::npos) continue;
    ParseValue(item);
    return true;
  }
  return false;
}

void Regedit4Reader::ParseValue(Regedit4Item& item) {
  item.kind = Regedit4Item::Kind::kError;
  size_t eq = 0;
  if (!ParseValueName(item, eq)) return;
  std::string_view rest = std::string_view(item.line).substr(eq + 1);

  if (!rest.empty() && rest[0] == '"') {
    // Backslashes are taken literally, as FormatValue writes them; whatever follows the closing
    // mark is ignored.
    size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) {
      item.error = "text without closing quotation mark";
      return;
    }
    std::string_view text = rest.substr(1, close - 1);
    item.type = kRegSz;
    item.data.assign(text.begin(), text.end());
    item.kind = Regedit4Item::Kind::kValue;
    return;
  }

  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) {
    item.error = "value without type";
    return;
  }
  std::string type_word = platform::LowerCopy(rest.substr(0, colon));
  std::string_view data = rest.substr(colon + 1);

  if (type_word == "dword") {
    ParseDword(data, item);
    return;
  }
  if (type_word.rfind("hex", 0) != 0) {
    item.error = "unknown value type \"" + std::string(rest.substr(0, colon)) + "\"";
    return;
  }
  ParseHexValue(type_word, data, item);
}

bool Regedit4Reader::ParseValueName(Regedit4Item& item, size_t& eq) {
  const std::string& line = item.line;
  if (line.rfind("@=", 0) == 0) {
    // "@" names the key's default value.
    item.name.clear();
    eq = 1;
    return true;
  }
  size_t name_end = line.size() > 1 ? line.find('"', 1) : std::string::npos;
  if (name_end == std::string::npos) {
    item.error = "value name without closing quotation mark";
    return false;
  }
  item.name = line.substr(1, name_end - 1);
  // In "a=b"="x" the closing mark at index 4 is followed by "=" at 5, so the "=" inside the name
  // is passed over. Next has checked that the line holds an "=", so the fallback search finds one.
  eq = (name_end + 1 < line.size() && line[name_end + 1] == '=') ? name_end + 1 : line.find('=');
  return true;
}

void Regedit4Reader::ParseDword(std::string_view data, Regedit4Item& item) {
  uint64_t v = 0;
  for (char c : data) {
    int d = HexDigit(c);
    if (d < 0) break;
    // Clamping at each step keeps v * 16 + 15 within 64 bits however many digits come. "1e" gives
    // 30, stored as 1e 00 00 00; no digit at all gives 0.
    v = std::min<uint64_t>(v * 16 + static_cast<uint64_t>(d), 0xffffffffULL);
  }
  item.type = kRegDword;
  for (int i = 0; i < 4; ++i) item.data.push_back(static_cast<uint8_t>(v >> (8 * i)));
  item.kind = Regedit4Item::Kind::kValue;
}

void Regedit4Reader::ParseHexValue(const std::string& type_word, std::string_view data, Regedit4Item& item) {
  // Join the continuation lines: each piece is cut at its first backslash;
  // a piece without one ends the value, so does an empty line.
  size_t slash = data.find('\\');
  std::string joined(data.substr(0, slash));
  bool more = slash != std::string_view::npos;
  std::string next;
  // Continuation lines are consumed before any byte is checked, so after a bad byte the next item
  // starts behind the whole value, not in its middle. "01,02,\" followed by "  03" joins to
  // "01,02,03". The end of the text also ends the value.
  while (more && NextLine(next)) {
    if (next.empty()) break;
    std::string_view piece = next;
    while (!piece.empty() && IsBlank(piece.front())) piece.remove_prefix(1);
    size_t s = piece.find('\\');
    joined += piece.substr(0, s);
    more = s != std::string_view::npos;
  }

  if (!ParseHexBytes(joined, item.data, item.error)) {
    item.data.clear();
    return;
  }
  if (type_word == "hex(1)" || type_word == "hex(2)") {
    // Without a zero byte the search returns the end and nothing is cut.
    auto zero = std::find(item.data.begin(), item.data.end(), uint8_t{0});
    item.data.erase(zero, item.data.end());
    item.type = type_word == "hex(1)" ? kRegSz : kRegExpandSz;
  } else if (type_word.find("(7)") != std::string::npos) {
    item.type = kRegMultiSz;
  } else {
    item.type = kRegBinary;
  }
  item.kind = Regedit4Item::Kind::kValue;
}

}  // namespace orvel::common::regedit4
