// Code pages: conversions between the numbered code pages that mail text and
// settings are written in and UTF-16, the role MultiByteToWideChar and
// WideCharToMultiByte play on the original platform. Every conversion goes
// through iconv, named by one table of code page numbers, except the
// ISO-2022-JP family (50220-50222), which is converted here through code
// page 932 so that what 932 holds (NEC row 13, IBM extensions, half-width
// katakana, U+FF5E) survives the trip.
#pragma once

#include <string>
#include <string_view>

namespace orvel::platform {

// Code page 0 stands for the local code page, which is 932 (Shift-JIS) on
// the machines this system serves.
inline constexpr unsigned kCodePageLocal = 0;
inline constexpr unsigned kLocalCodePage = 932;
inline constexpr unsigned kCodePageJis = 50220;
inline constexpr unsigned kCodePageUtf7 = 65000;
inline constexpr unsigned kCodePageUtf8 = 65001;

enum class ConvertStatus {
  kOk,
  kUnsupported,  // no converter for this code page
  kInvalid,      // the input is not valid text in its code page
  kNoMemory,
};

// The iconv name behind a code page (0 gives the local code page's name), or
// nullptr when the code page is not known.
const char* CodePageIconvName(unsigned codePage);

// Bytes in a code page to UTF-16. Invalid input fails as a whole (kInvalid):
// nothing is guessed.
ConvertStatus MultiByteToWideChar(unsigned codePage, std::string_view bytes, std::u16string& out);

// UTF-16 to bytes in a code page. A character that the code page lacks, and an
// unpaired surrogate, becomes '?'.
ConvertStatus WideCharToMultiByte(unsigned codePage, std::u16string_view text, std::string& out);

}  // namespace orvel::platform
