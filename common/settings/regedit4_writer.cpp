/*
 * Builds section lines and value lines as strings; nothing is written to disk here. FormatValue
 * picks the form by type and, for text, asks NeedsHexText whether a line end forces hex. The hex
 * forms share AppendHex, whose folded lines Regedit4Reader joins again.
 */
#include "common/settings/regedit4_writer.h"

#include <algorithm>
#include <cstdio>

#include "platform/text/hex_digit.h"

namespace orvel::common::regedit4 {
namespace {

// Column at which a hex line is continued on the next line.
constexpr size_t kFoldColumn = 74;

std::string TextUpToZero(const std::vector<uint8_t>& data) {
  auto end = std::find(data.begin(), data.end(), uint8_t{0});
  return std::string(data.begin(), end);
}

void AppendHex(std::string& out, std::string_view name, std::string_view type_word,
               const std::vector<uint8_t>& data) {
  out += '"';
  out += name;
  out += "\"=";
  out += type_word;
  out += ':';
  // The running count starts at the name's length plus 5 whatever the type
  // word, so that files match those the earlier tool wrote.
  size_t column = name.size() + 5;
  for (size_t i = 0; i < data.size(); ++i) {
    if (column > kFoldColumn) {
      out += '\\';
      out += kLineEnd;
      out += "  ";
      column = 2;
    }
    platform::AppendLowerHex(out, data[i]);
    if (i + 1 < data.size()) {
      out += ',';
      column += 3;
    } else {
      column += 2;
    }
  }
  out += kLineEnd;
}

}  // namespace

std::string SectionLine(std::string_view key_path) {
  std::string line = "[";
  line += kRootPrefix;
  line += key_path;
  line += ']';
  return line;
}

bool NeedsHexText(uint32_t type, const std::vector<uint8_t>& data) {
  if (type == kRegNone || type == kRegBinary || type == kRegDword || type == kRegMultiSz) {
    return false;
  }
  // A line end behind the first zero does not count, as FormatValue drops that part too.
  std::string text = TextUpToZero(data);
  return text.find_first_of("\r\n") != std::string::npos;
}

std::string FormatValue(std::string_view name, uint32_t type, const std::vector<uint8_t>& data) {
  std::string out;
  switch (type) {
    case kRegNone:
      return out;
    case kRegDword: {
      uint32_t v = 0;
      // Missing bytes count as zero and bytes past the fourth are ignored. Widening first keeps
      // the shift by 24 unsigned.
      for (size_t i = 0; i < 4 && i < data.size(); ++i) v |= uint32_t{data[i]} << (8 * i);
      char digits[16];
      std::snprintf(digits, sizeof digits, "%08x", v);
      out += '"';
      out += name;
      out += "\"=dword:";
      out += digits;
      out += kLineEnd;
      return out;
    }
    case kRegBinary:
      AppendHex(out, name, "hex", data);
      return out;
    case kRegMultiSz:
      AppendHex(out, name, "hex(7)", data);
      return out;
    default:
      break;
  }
  std::string text = TextUpToZero(data);
  if (NeedsHexText(type, data)) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // The reader cuts at this zero, so "a" CR LF "b" goes out as 61,0d,0a,62,00 and comes back
    // without the terminator.
    bytes.push_back(0);
    AppendHex(out, name, type == kRegExpandSz ? "hex(2)" : "hex(1)", bytes);
    return out;
  }
  out += '"';
  out += name;
  out += "\"=\"";
  out += text;
  out += '"';
  out += kLineEnd;
  return out;
}

}  // namespace orvel::common::regedit4
