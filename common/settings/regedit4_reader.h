// Reader of REGEDIT4 text: the backup files this tool writes and settings
// files written by hand. The text comes from outside; every malformed line
// becomes an error item instead of a guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::common::regedit4 {

struct Regedit4Item {
  enum class Kind { kSection, kValue, kError };
  Kind kind = Kind::kError;
  size_t line_no = 0;         // first line of the item, counted from 1
  std::string line;           // that line as read, without its line end
  std::string section;        // kSection: the text between "[" and the last "]"
  std::string name;           // kValue: the value name
  uint32_t type = 0;          // kValue: REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY or REG_MULTI_SZ
  std::vector<uint8_t> data;  // kValue: text without terminator, DWORD as 4 bytes little-endian
  std::string error;          // kError: what is wrong with the line
};

// Walks the text line by line. Lines end in LF or CR LF and are cut at their
// first CR. Handled lines:
//  - "[...]": a section; the section text runs to the last "]" of the line.
//  - a line holding "=": a value. The name runs from the second character
//    to the next double quotation mark ("@=" names the default value). The data follow the "=" behind the
//    name's closing quotation mark (else the first "=" of the line):
//      "text"               REG_SZ up to the next quotation mark
//      dword:<hex>          REG_DWORD; reading stops at the first non-hex
//                           character, values above 0xffffffff saturate
//      hex:, hex(7):, ...   bytes as two hex digits each, separated by ",";
//                           a line ending in "\" continues on the next line
//                           (leading blanks of a continuation line skipped).
//                           hex(7) gives REG_MULTI_SZ, hex(1) REG_SZ and
//                           hex(2) REG_EXPAND_SZ (text up to its first zero
//                           byte), every other hex word REG_BINARY.
//  - lines without "[" at the start and without "=" ("REGEDIT4", empty
//    lines) and comment lines beginning with ";" are skipped.
class Regedit4Reader {
 public:
  explicit Regedit4Reader(std::string_view text) : text_(text) {}

  // Fills the next item; false at the end of the text.
  bool Next(Regedit4Item& item);

 private:
  bool NextLine(std::string& line);
  void ParseValue(Regedit4Item& item);
  // The steps of a value line: its name (and where its "=" is), a dword,
  // and a hex value with its continuation lines.
  bool ParseValueName(Regedit4Item& item, size_t& eq);
  static void ParseDword(std::string_view data, Regedit4Item& item);
  void ParseHexValue(const std::string& type_word, std::string_view data, Regedit4Item& item);

  std::string_view text_;
  size_t pos_ = 0;
  size_t line_no_ = 0;
};

}  // namespace orvel::common::regedit4
