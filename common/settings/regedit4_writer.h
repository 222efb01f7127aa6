// The text form of one settings backup file: "REGEDIT4", then per key a
// section line and one line per value. Lines end with CR LF on disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::common::regedit4 {

// Registry value types as the store keeps them.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kHeaderLine = "REGEDIT4";
inline constexpr std::string_view kRootPrefix = "HKEY_LOCAL_MACHINE\\";

// "[HKEY_LOCAL_MACHINE\<path>]" without line end.
std::string SectionLine(std::string_view key_path);

// The lines of one value, each line ending in CR LF (a folded hex value
// spans several lines). Empty for REG_NONE.
//  - REG_DWORD: "name"=dword:0000001e
//  - REG_BINARY: "name"=hex:01,02,...   (folded at column 74)
//  - REG_MULTI_SZ: "name"=hex(7):...     (every byte, terminators included)
//  - other types: "name"="text up to the first zero byte", unescaped, so
//    that files of older installations keep reading the same; a text that
//    holds a quotation mark therefore reads back cut at that mark.
// A text that holds a line end would break the file into lines that read
// back as other sections or values; such a text is written in the hex form
// of its type instead ("hex(1):" for REG_SZ, "hex(2):" for REG_EXPAND_SZ),
// which reads back as the same text.
// Which names may be written at all is the caller's choice.
std::string FormatValue(std::string_view name, uint32_t type, const std::vector<uint8_t>& data);

// True when a text value is written in the hex form (see FormatValue).
bool NeedsHexText(uint32_t type, const std::vector<uint8_t>& data);

}  // namespace orvel::common::regedit4
